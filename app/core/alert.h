#pragma once
// Alert: what a view model publishes when it needs the user to confirm something: a title,
// a message, how it is shown (action sheet: the app's bottom sheet; alert: a system alert)
// and one or two actions. Screens present it; at most one action runs, after the alert has
// gone. The actions' closures belong to the value; copies share them.

#include <functional>
#include <optional>
#include <string>

namespace korvane {

struct Alert {
    enum class Style { actionSheet, alert };

    struct Action {
        enum class Style { defaultStyle, cancel, destructive };

        std::optional<std::string> title;
        Style style = Style::defaultStyle;  // only the system alert uses it
        std::function<void()> completion;   // may be empty

        // Runs the completion when there is one.
        void run() const {
            if (completion) completion();
        }
    };

    std::optional<std::string> title;    // none hides the heading
    std::optional<std::string> message;  // none hides the text under it
    Style style = Style::actionSheet;
    Action first;
    std::optional<Action> second;
};

}  // namespace korvane

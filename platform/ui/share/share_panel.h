#pragma once
// SharePanel: a bottom panel that offers one file to the desktop's activities, each with a
// stable id:
//   "save-to-videos"  "Save to Videos"  copies the movie into the user's videos (photo library)
//   "copy-file-path"  "Copy file path"  puts the file's path on the clipboard
//   "open-folder"     "Open folder"     shows the file's folder in the desktop's file manager
// Activities whose ids are in the exclusion list are not offered. The completion hears once
// which activity ran and whether it completed, or (none, false) when the panel is cancelled
// (the Cancel button or a tap on the dimmed area above the panel).
//
// Services are given by the owner, the panel runs nothing of its own: the video saver (photo
// library) calls back on the main loop; the folder opener shows a folder in the desktop's
// file manager. A service that is missing or fails completes its activity with
// completed = false.
//
// Thread: the main loop.
//
//   auto panel = SharePanel::create(moviePath, services);
//   panel->setExcludedActivities({share_activity::openFolder});
//   panel->setCompletion([](std::optional<std::string> activity, bool completed) { ... });
//   panel->present(*rootView);

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/ui/share/share_activity.h"
#include "platform/ui/view/view.h"

namespace platform::ui {

class Pasteboard;
class Button;
class GestureRecognizer;

struct ShareActivity {
    std::string id;
    std::string title;
};

struct ShareServices {
    // Saves the movie into the user's videos and calls `done` on the main loop.
    std::function<void(const std::filesystem::path& movie, std::function<void(Status)> done)>
        saveVideo;
    std::shared_ptr<Pasteboard> pasteboard;
    // Shows the movie's folder in the desktop's file manager and returns at once.
    std::function<Status(const std::filesystem::path& folder)> openFolder;
};

class SharePanel : public View {
    // Only create() makes one: it binds the controls' actions once a shared_ptr owns it.
    struct Key {
        explicit Key() = default;
    };

  public:
    using Completion = std::function<void(std::optional<std::string> activity, bool completed)>;

    // Make it with create(): its buttons and the dimmed area's tap are bound to the panel once
    // a shared pointer owns it (the constructor leaves them out).
    static std::shared_ptr<SharePanel> create(std::filesystem::path file, ShareServices services);
    SharePanel(Key, std::filesystem::path file, ShareServices services);
    ~SharePanel() override;

    const std::filesystem::path& file() const { return file_; }
    void setExcludedActivities(std::vector<std::string> ids);
    // The activities offered, in order.
    std::vector<ShareActivity> activities() const;
    void setCompletion(Completion completion) { completion_ = std::move(completion); }

    // Fills `container` and slides the panel up from its bottom edge.
    void present(View& container);
    // What choosing the activity does (its button calls it). Unknown or excluded ids do nothing.
    void perform(const std::string& id);
    void cancel();
    bool isFinished() const { return finished_; }

  protected:
    void layoutSubviews() override;

  private:
    void rebuild();
    void videoSaved(const std::string& id, const Status& saved);
    void dimTapped(GestureRecognizer& tap);
    void finish(std::optional<std::string> activity, bool completed);

    std::filesystem::path file_;
    ShareServices services_;
    std::vector<std::string> excluded_;
    Completion completion_;
    bool finished_ = false;
    bool busy_ = false;
    ViewPtr dim_;
    ViewPtr card_;
    std::vector<std::shared_ptr<Button>> buttons_;
};

}  // namespace platform::ui

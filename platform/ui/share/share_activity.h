#pragma once
// The stable ids of the share panel's activities (see share_panel.h). Callers that only
// compare or report an activity include this header alone.

namespace platform::ui::share_activity {

inline constexpr const char* saveToVideos = "save-to-videos";
inline constexpr const char* copyFilePath = "copy-file-path";
inline constexpr const char* openFolder = "open-folder";

}  // namespace platform::ui::share_activity

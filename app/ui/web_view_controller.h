#pragma once
// WebViewController: the screen of one web page (terms, privacy). There is no browser engine
// in the app: when its view loads it hands `url` to the desktop's opener (the user's browser)
// and shows the address in a copyable label, with a line that follows the opener: "Opening in
// your browser…" while it runs, then "Opened in your browser" when it ended well, or "Your
// browser could not be opened (<why>)" when it failed. It loads once: a later change of `url`
// does nothing. Without an address the page stays empty and nothing is opened; an address the
// opener refuses (not http or https) is shown with "This address cannot be opened", as is one
// whose opener cannot start.
//
// The opener and the pasteboard are the screen's services (tests give recording ones).
// Main loop only.
//
//   auto page = ViewController::create<WebViewController>(opener, pasteboard);
//   page->setUrl("https://example.org/terms");
//   navigation->pushViewController(page, true);

#include <memory>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/ui/screens/view_controller.h"

namespace platform::system {
class AddressOpener;
}
namespace platform::ui {
class CopyableLabel;
class Label;
class Pasteboard;
}  // namespace platform::ui

namespace korvane {

class WebViewController : public platform::ui::ViewController {
  public:
    WebViewController(std::shared_ptr<platform::system::AddressOpener> opener,
                      std::shared_ptr<platform::ui::Pasteboard> pasteboard);
    ~WebViewController() override;

    const std::optional<std::string>& url() const { return url_; }
    void setUrl(std::optional<std::string> url) { url_ = std::move(url); }

    // The page's content: the address (copyable) and the status line; null before the view
    // loads.
    const std::shared_ptr<platform::ui::CopyableLabel>& addressLabel() const {
        return addressLabel_;
    }
    const std::shared_ptr<platform::ui::Label>& statusLabel() const { return statusLabel_; }
    // Whether the opener took the address (it may still fail to open it: see the status line).
    bool didOpen() const { return opened_; }

  protected:
    void viewDidLoad() override;

  private:
    void openerEnded(const platform::Result<void>& ended);

    std::shared_ptr<platform::system::AddressOpener> opener_;
    std::shared_ptr<platform::ui::Pasteboard> pasteboard_;
    std::optional<std::string> url_;
    platform::ui::ViewPtr page_;
    std::shared_ptr<platform::ui::CopyableLabel> addressLabel_;
    std::shared_ptr<platform::ui::Label> statusLabel_;
    bool opened_ = false;
};

}  // namespace korvane

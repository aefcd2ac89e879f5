#pragma once
// ViewController: one screen, or one part of a screen: it owns a root view, loads it once,
// hears when it appears and disappears and when its view has laid out, holds child
// controllers, and presents other controllers modally.
//
// Two-phase creation. C++ runs a base class's constructor before the subclass exists, so a
// constructor can never reach a subclass's override. Controllers are therefore made with
// ViewController::create<T>(args...): it constructs T, then runs didCreate(), a virtual step
// in which overrides do run (a subclass that must load its view at creation does it there).
//
// Lifecycle, in order: loadView() (once, on first use of view(); the default makes a plain
// view), viewDidLoad(), then for each appearance viewWillAppear → viewDidAppear and for each
// disappearance viewWillDisappear → viewDidDisappear; viewWillLayoutSubviews and
// viewDidLayoutSubviews around every layout pass of the root view (when loadView is not
// overridden). Children whose views are in this one's tree hear its appearance calls (a tab
// not selected, or a screen below the top of a navigation stack, does not).
//
// Presentation. present() puts another controller's view over the whole window, from the
// root-most ancestor of this controller (a child presents through its container). Styles:
// fullScreen hides the presenter's view once the transition ends; overFullScreen leaves it
// visible underneath. Transitions: coverVertical slides up from the bottom, crossDissolve
// fades; 0.3 s when animated. Completions run when the transition has ended: at the window's
// next display tick for an unanimated one. dismiss() on the presenter or on the presented
// controller (or any child of it) takes the presented controller away the same way.
//
// Ownership: a parent owns its children and a presenter its presented controller, until
// removal or dismissal completes. Main loop only.
//
//   auto screen = ViewController::create<SettingsViewController>(services);
//   navigation->pushViewController(screen, true);

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/draw/gfx/image.h"
#include "platform/ui/view/responder.h"
#include "platform/ui/view/view.h"

namespace platform::ui {

class NavigationController;
class TabBarController;
class Window;

enum class ModalPresentationStyle { fullScreen, overFullScreen };
enum class ModalTransitionStyle { coverVertical, crossDissolve };
// Stored for the host; this layer draws no status bar.
enum class StatusBarStyle { defaultStyle, lightContent, darkContent };

// An item of a navigation bar: a title, or a custom view.
struct BarButtonItem {
    std::optional<std::string> title{};
    std::optional<Image> image{};
    ViewPtr customView{};
    std::function<void()> action{};
};

// What a controller shows in a navigation bar while it is on top.
struct NavigationItem {
    std::string title;
    ViewPtr titleView;  // replaces the title when set
    std::optional<BarButtonItem> leftBarButtonItem;
    std::optional<BarButtonItem> rightBarButtonItem;
    bool hidesBackButton = false;
};

// What a controller shows in a tab bar.
struct TabBarItem {
    std::string title;
    std::optional<Image> image;
    std::optional<Image> selectedImage;
};

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
  public:
    using Completion = std::function<void()>;

    // Constructs T and runs its second creation phase (didCreate).
    template <class T, class... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        auto controller = std::make_shared<T>(std::forward<Args>(args)...);
        static_cast<ViewController&>(*controller).didCreate();
        return controller;
    }

    ViewController();
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Loads the view on first use.
    const ViewPtr& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { view(); }

    const std::string& title() const { return title_; }
    virtual void setTitle(std::string title);
    NavigationItem& navigationItem() { return navigationItem_; }
    TabBarItem& tabBarItem() { return tabBarItem_; }
    void setTabBarItem(TabBarItem item) { tabBarItem_ = std::move(item); }

    // --- Children ---------------------------------------------------------------------------
    ViewController* parent() const { return parent_; }
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    // Sends willMove(this) to the child; the caller adds the child's view and calls
    // child->didMove(this).
    void addChild(const std::shared_ptr<ViewController>& child);
    // Leaves the parent; the caller sent willMove(nullptr) and removed the view first.
    void removeFromParent();
    virtual void willMove(ViewController* parent);
    virtual void didMove(ViewController* parent);

    // The nearest container of these kinds among the ancestors (this one excluded).
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;

    // --- Presentation -----------------------------------------------------------------------
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }

    // Refused (answers false, nothing happens) when this controller's view is in no window or
    // its presenting ancestor already presents something.
    bool present(const std::shared_ptr<ViewController>& controller, bool animated,
                 Completion completion = {});
    virtual void dismiss(bool animated, Completion completion = {});
    std::shared_ptr<ViewController> presentedViewController() const;
    ViewController* presentingViewController() const;
    bool isBeingPresented() const { return transitioning_; }

    // --- Appearance -------------------------------------------------------------------------
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::defaultStyle; }
    // Whether the view is on screen (between did-appear and will-disappear).
    bool isVisible() const { return visible_; }
    // Containers drive their children's appearance with these pairs.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // Responder: the root view's superview.
    Responder* nextResponder() const override;

  protected:
    // The second creation phase; overrides run here.
    virtual void didCreate() {}
    // Makes the root view; the default is a plain view that reports layout passes.
    virtual void loadView();
    void setView(ViewPtr view);
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}

  public:
    // Called by the root view around its layout passes.
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

  private:
    ViewController* presentationHost();
    void dismissPresented(bool animated, Completion completion);

    ViewPtr view_;
    std::string title_;
    NavigationItem navigationItem_;
    TabBarItem tabBarItem_;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::fullScreen;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::coverVertical;
    bool transitioning_ = false;
    bool visible_ = false;
    // The open appearance transition: appearing or disappearing.
    std::optional<bool> appearing_;
};

}  // namespace platform::ui

#pragma once
// CollectionViewCell: one item's view in a collection view, reused for other items as the
// list scrolls. Subclasses add their subviews to contentView() (constraints to the content
// view make the cell self-sizing); backgroundView and selectedBackgroundView fill the cell
// behind the content, the latter only while the cell is selected.
//
// Reuse: a cell taken back from the reuse pool hears prepareForReuse() before the data source
// configures it again. The base resets selection and highlight, shows the cell, and ends its
// current use: an asynchronous result started for an earlier item checks isCurrentUse(token)
// (token from currentUse()) and drops itself when the cell has been reused since.
//
//   loader.load(url, platform::bindWeak(this, &ImageCell::imageLoaded, currentUse()));
//   void ImageCell::imageLoaded(UseToken use, const Image& image) {
//       if (!isCurrentUse(use)) return;   // reused meanwhile: not ours
//       imageView->setImage(image);
//   }
//
// Thread: the main loop.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/view/view.h"

namespace platform::ui {

class CollectionViewCell : public View {
  public:
    explicit CollectionViewCell(Rect frame = {});
    ~CollectionViewCell() override;

    View& contentView() { return *contentView_; }
    const ViewPtr& sharedContentView() const { return contentView_; }

    // The identifier the cell was registered and dequeued under.
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    const ViewPtr& backgroundView() const { return backgroundView_; }
    void setBackgroundView(ViewPtr view);
    const ViewPtr& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(ViewPtr view);

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);

    // Called when the cell leaves the reuse pool for another item. Overrides call the base.
    virtual void prepareForReuse();

    using UseToken = std::uint64_t;
    UseToken currentUse() const { return use_; }
    bool isCurrentUse(UseToken token) const { return token == use_; }

    // The size the cell wants: `proposed` with the axes of `fit` replaced by what the content
    // view's constraints give at the other axis (fixed). Subclasses with frame layout override.
    virtual Size preferredLayoutSize(Size proposed, bool fitWidth, bool fitHeight);

  protected:
    void layoutSubviews() override;

  private:
    friend class CollectionView;
    void updateBackgrounds();
    // Sizes the content and background views to the cell's bounds at once, so that the
    // constraint solver sees the content view at its size.
    void placeContent();

    ViewPtr contentView_;
    ViewPtr backgroundView_;
    ViewPtr selectedBackgroundView_;
    std::string reuseIdentifier_;
    bool selected_ = false;
    bool highlighted_ = false;
    UseToken use_ = 0;
};

}  // namespace platform::ui

/*
 * Turns an attributed string, a base font, colour and style into a Pango layout, measures it and
 * draws it through Cairo. measure and draw both go through Impl::layoutFor, which keeps one layout
 * for the last width asked. A new width rebuilds it through fitted, which builds at scale 1 and,
 * when shrinking is allowed and the text does not fit, rebuilds at smaller scales. extent then
 * records the shown size and line count, and fitted records the scale and truncation that the
 * accessors report.
 */
#include "platform/ui/draw/text/text_layout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/ui/draw/render/cairo_backend.h"

namespace platform::ui {

namespace {

// One Pango context for the main loop: grey antialiasing, no hinting of outlines or metrics,
// so a text measures the same at every scale and draws sharp at 2×.
PangoContext* sharedContext() {
    // The lambda runs once; the context is created on first use and never freed.
    static PangoContext* context = [] {
        PangoFontMap* map = pango_cairo_font_map_get_default();
        PangoContext* c = pango_font_map_create_context(map);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        // The context keeps its own copy of the options, so they are destroyed right after.
        pango_cairo_context_set_font_options(c, options);
        cairo_font_options_destroy(options);
        // Glyph positions keep their fractions, so a width scales in proportion with the font
        // size.
        pango_context_set_round_glyph_positions(c, FALSE);
        return c;
    }();
    return context;
}

PangoWeight pangoWeight(FontWeight weight) {
    switch (weight) {
        case FontWeight::regular:
            return PANGO_WEIGHT_NORMAL;
        case FontWeight::medium:
            return PANGO_WEIGHT_MEDIUM;
        case FontWeight::semibold:
            return PANGO_WEIGHT_SEMIBOLD;
        case FontWeight::bold:
            return PANGO_WEIGHT_BOLD;
    }
    // Reached only for a value outside the enumerators.
    return PANGO_WEIGHT_NORMAL;
}

PangoFontDescription* describe(const Font& font, double scale) {
    PangoFontDescription* d = pango_font_description_new();
    // The family alone: fontconfig's fallback finds Noto Color Emoji for emoji. Naming the emoji
    // font in the list makes Pango take it for digits and punctuation too (it has glyphs for the
    // keycap bases 0-9, # and *), which drew "47" as grey, widely spaced keycap digits.
    pango_font_description_set_family(d, font.family.c_str());
    pango_font_description_set_weight(d, pangoWeight(font.weight));
    pango_font_description_set_style(d, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // An absolute size in device units, points times the shrink scale: 17 points at 0.9 gives 15.3
    // units, times PANGO_SCALE.
    pango_font_description_set_absolute_size(d, font.size * scale * PANGO_SCALE);
    return d;
}

guint16 channel16(float v) {
    // Clamps to 0–1 and maps onto 0–65535: 0.5 gives lround(32767.5) = 32768.
    return static_cast<guint16>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535));
}

// Pango's colour attributes carry no alpha, so each colour becomes an RGB attribute plus a
// separate alpha attribute over the same bytes.
void addColor(PangoAttrList* list, Color c, guint start, guint end, bool background) {
    PangoAttribute* a =
        background
            ? pango_attr_background_new(channel16(c.red), channel16(c.green), channel16(c.blue))
            : pango_attr_foreground_new(channel16(c.red), channel16(c.green), channel16(c.blue));
    // Pango indexes are byte offsets into the UTF-8 text, the same unit as TextRange.
    a->start_index = start;
    a->end_index = end;
    // The list takes ownership of the attribute.
    pango_attr_list_insert(list, a);
    PangoAttribute* alpha = background ? pango_attr_background_alpha_new(channel16(c.alpha))
                                       : pango_attr_foreground_alpha_new(channel16(c.alpha));
    alpha->start_index = start;
    alpha->end_index = end;
    pango_attr_list_insert(list, alpha);
}

}  // namespace

struct TextLayout::Impl {
    AttributedString text;
    Font font;
    Color color;
    TextStyle style;
    // Mutable so the const measure and draw can fill the cache and record results.
    mutable double appliedScale = 1;
    mutable bool truncated = false;
    mutable int lines = 0;
    // The last layout set, with its width: drawing frame after frame reuses it.
    mutable PangoLayout* cached = nullptr;
    mutable double cachedWidth = 0;
    mutable Size cachedExtent;

    ~Impl() {
        if (cached) g_object_unref(cached);
    }

    PangoLayout* layoutFor(double width) const {
        // Text, font and style never change after construction, so the width alone keys the cache;
        // any other width rebuilds.
        if (cached && cachedWidth == width) return cached;
        if (cached) g_object_unref(cached);
        cached = fitted(width);
        cachedWidth = width;
        cachedExtent = extent(cached);
        return cached;
    }

    PangoLayout* build(double width, double scale) const {
        PangoLayout* layout = pango_layout_new(sharedContext());
        const std::string& s = text.string();
        // The length is passed in bytes, matching the run offsets below.
        pango_layout_set_text(layout, s.c_str(), static_cast<int>(s.size()));
        PangoFontDescription* base = describe(font, scale);
        pango_layout_set_font_description(layout, base);
        // The layout keeps its own copy of the description, so it is freed here.
        pango_font_description_free(base);

        PangoAttrList* list = pango_attr_list_new();
        // The base colour covers the whole text and goes in first; run attributes inserted after
        // it take precedence within their ranges.
        addColor(list, color, 0, PANGO_ATTR_INDEX_TO_TEXT_END, false);
        for (const auto& run : text.runs()) {
            guint start = static_cast<guint>(run.range.location);
            guint end = static_cast<guint>(run.range.location + run.range.length);
            const TextAttributes& a = run.attributes;
            if (a.font) {
                PangoFontDescription* d = describe(*a.font, scale);
                PangoAttribute* attr = pango_attr_font_desc_new(d);
                // The attribute holds its own copy of the description.
                pango_font_description_free(d);
                attr->start_index = start;
                attr->end_index = end;
                pango_attr_list_insert(list, attr);
            }
            if (a.foregroundColor) addColor(list, *a.foregroundColor, start, end, false);
            if (a.backgroundColor) addColor(list, *a.backgroundColor, start, end, true);
            if (a.kern) {
                PangoAttribute* attr =
                    pango_attr_letter_spacing_new(static_cast<int>(*a.kern * scale * PANGO_SCALE));
                attr->start_index = start;
                attr->end_index = end;
                pango_attr_list_insert(list, attr);
            }
            if (a.underline) {
                PangoAttribute* attr = pango_attr_underline_new(
                    *a.underline ? PANGO_UNDERLINE_SINGLE : PANGO_UNDERLINE_NONE);
                attr->start_index = start;
                attr->end_index = end;
                pango_attr_list_insert(list, attr);
            }
            if (a.strikethrough) {
                PangoAttribute* attr = pango_attr_strikethrough_new(*a.strikethrough);
                attr->start_index = start;
                attr->end_index = end;
                pango_attr_list_insert(list, attr);
            }
        }
        pango_layout_set_attributes(layout, list);
        // The layout holds its own reference to the list.
        pango_attr_list_unref(list);

        if (style.lineSpacing > 0)
            pango_layout_set_spacing(layout, static_cast<int>(style.lineSpacing * PANGO_SCALE));
        PangoAlignment alignment = PANGO_ALIGN_LEFT;
        switch (style.alignment) {
            case TextAlignment::natural:
                // Natural alignment follows the direction flag; justified starts from the left and
                // is then stretched by set_justify below.
                alignment = style.rightToLeft ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
                break;
            case TextAlignment::left:
            case TextAlignment::justified:
                alignment = PANGO_ALIGN_LEFT;
                break;
            case TextAlignment::center:
                alignment = PANGO_ALIGN_CENTER;
                break;
            case TextAlignment::right:
                alignment = PANGO_ALIGN_RIGHT;
                break;
        }
        pango_layout_set_alignment(layout, alignment);
        pango_layout_set_justify(layout, style.alignment == TextAlignment::justified);
        // Only charWrap breaks anywhere; every other mode breaks at words, falling back to
        // characters for a word longer than the line.
        pango_layout_set_wrap(layout, style.lineBreakMode == LineBreakMode::charWrap
                                          ? PANGO_WRAP_CHAR
                                          : PANGO_WRAP_WORD_CHAR);
        // With width ≤ 0 the layout has no width, so lines never wrap and nothing is ellipsized.
        if (width > 0) {
            pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
            PangoEllipsizeMode mode = PANGO_ELLIPSIZE_NONE;
            switch (style.lineBreakMode) {
                case LineBreakMode::truncateHead:
                    mode = PANGO_ELLIPSIZE_START;
                    break;
                case LineBreakMode::truncateMiddle:
                    mode = PANGO_ELLIPSIZE_MIDDLE;
                    break;
                case LineBreakMode::truncateTail:
                    mode = PANGO_ELLIPSIZE_END;
                    break;
                default:
                    break;
            }
            // A line limit with ellipsis: the last line shown ends in "…".
            if (mode != PANGO_ELLIPSIZE_NONE && style.numberOfLines > 0) {
                pango_layout_set_ellipsize(layout, mode);
                // A negative height limits the layout to that many lines: numberOfLines 2 gives
                // -2. With numberOfLines 0, truncation modes leave every line in place.
                pango_layout_set_height(layout, -style.numberOfLines);
            }
        }
        return layout;
    }

    // The height of the first `numberOfLines` lines (all when 0), and the widest of them.
    Size extent(PangoLayout* layout) const {
        int count = pango_layout_get_line_count(layout);
        int shown = style.numberOfLines > 0 ? std::min(count, style.numberOfLines) : count;
        // Records only the lines counted here, capped at the limit, not Pango's full count.
        lines = shown;
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        double width = 0, bottom = 0;
        int index = 0;
        do {
            // When shown is 0 the loop stops at once and the extent is {0, 0}.
            if (index >= shown) break;
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            width = std::max(width, static_cast<double>(logical.width) / PANGO_SCALE);
            // The bottom of the last counted line, so line spacing is included: lines at y 0 and
            // 20, each 20 high, give 20 with a limit of 1 and 40 without.
            bottom = static_cast<double>(logical.y + logical.height) / PANGO_SCALE;
            ++index;
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
        return {width, bottom};
    }

    bool fits(PangoLayout* layout, double width) const {
        // An ellipsized layout, or one with more lines than the limit, never fits; shrinking is
        // meant to avoid both.
        if (pango_layout_is_ellipsized(layout)) return false;
        if (style.numberOfLines > 0 && pango_layout_get_line_count(layout) > style.numberOfLines)
            return false;
        if (width > 0) {
            PangoRectangle logical;
            pango_layout_get_extents(layout, nullptr, &logical);
            // 0.01 points of slack absorb rounding in Pango units.
            if (static_cast<double>(logical.width) / PANGO_SCALE > width + 0.01) return false;
        }
        return true;
    }

    // Builds at the largest scale that fits (shrinking when allowed) and records the outcome.
    PangoLayout* fitted(double width) const {
        double scale = 1;
        PangoLayout* layout = build(width, scale);
        // Shrinking needs the flag, a factor strictly between 0 and 1, and a positive width to
        // fit.
        bool shrink = style.adjustsFontSizeToFitWidth && style.minimumScaleFactor > 0 &&
                      style.minimumScaleFactor < 1 && width > 0;
        if (shrink && !fits(layout, width)) {
            // Plain text wider than the width on one line: try the exact ratio first.
            for (double s = 0.95; s >= style.minimumScaleFactor - 1e-9; s -= 0.05) {
                g_object_unref(layout);
                layout = build(width, s);
                scale = s;
                if (fits(layout, width)) break;
            }
            // When the steps skipped over the minimum without fitting, that minimum is tried
            // exactly. With 0.97 the loop never runs and the text is built at 0.97; with 0.72 the
            // last step is 0.75, then 0.72.
            if (!fits(layout, width) && scale > style.minimumScaleFactor) {
                g_object_unref(layout);
                scale = style.minimumScaleFactor;
                layout = build(width, scale);
            }
        }
        appliedScale = scale;
        // Truncated means Pango added an ellipsis, or there are more lines than the limit, which
        // draw then clips.
        truncated =
            pango_layout_is_ellipsized(layout) ||
            (style.numberOfLines > 0 && pango_layout_get_line_count(layout) > style.numberOfLines);
        return layout;
    }
};

TextLayout::TextLayout(AttributedString text, Font font, Color color, TextStyle style)
    : impl_(std::make_unique<Impl>()) {
    impl_->text = std::move(text);
    impl_->font = std::move(font);
    impl_->color = color;
    impl_->style = style;
}

TextLayout::~TextLayout() = default;
TextLayout::TextLayout(TextLayout&&) noexcept = default;
TextLayout& TextLayout::operator=(TextLayout&&) noexcept = default;

Size TextLayout::measure(double width) const {
    // Empty text builds no layout; the scale and truncation keep their initial 1 and false.
    if (impl_->text.string().empty()) {
        impl_->lines = 0;
        return {0, 0};
    }
    impl_->layoutFor(width);
    Size size = impl_->cachedExtent;
    // The 1e-6 keeps floating-point noise from adding a point: 20.0000001 stays 20, while 20.4
    // becomes 21.
    return {std::ceil(size.width - 1e-6), std::ceil(size.height - 1e-6)};
}

void TextLayout::draw(GraphicsContext& context, const Rect& rect) const {
    if (impl_->text.string().empty()) return;
    cairo_t* cr = context.impl().cr;
    // Laying out at the rect's width means a draw after measure with the same width reuses the
    // cached layout.
    PangoLayout* layout = impl_->layoutFor(rect.width());
    Size size = impl_->cachedExtent;
    // Centres the shown lines: a rect 40 high with text 20 high starts 10 down. Taller text gives
    // a negative offset and spills past both edges.
    double y = rect.y() + (rect.height() - size.height) / 2;
    cairo_save(cr);
    if (impl_->style.numberOfLines > 0 &&
        pango_layout_get_line_count(layout) > impl_->style.numberOfLines) {
        // Lines past the limit (without ellipsis) are cut off.
        cairo_rectangle(cr, rect.x() - size.width, y, rect.width() + 2 * size.width, size.height);
        cairo_clip(cr);
    }
    // The layout's top-left goes at the current point.
    cairo_move_to(cr, rect.x(), y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
}

double TextLayout::appliedScale() const {
    return impl_->appliedScale;
}

bool TextLayout::isTruncated() const {
    return impl_->truncated;
}

// Counts the shown lines, capped at the limit; it is 0 for empty text.
int TextLayout::lineCount() const {
    return impl_->lines;
}

const AttributedString& TextLayout::text() const {
    return impl_->text;
}

}  // namespace platform::ui

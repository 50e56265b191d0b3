// What the editor's parts draw with: sizes in points scaled to pixels, the small headings and
// hints every section uses, and where each named control was drawn in the last frame.
#pragma once

#include <map>
#include <string>

#include "gui/fonts.h"

namespace gridlume {

// Where a named control was drawn in the last frame, in screen points; lets tests (and
// accessibility tools) find the controls of an immediate-mode window.
struct WidgetRect {
  float left = 0, top = 0, right = 0, bottom = 0;
  float centre_x() const { return (left + right) / 2; }
  float centre_y() const { return (top + bottom) / 2; }
};
using WidgetMap = std::map<std::string, WidgetRect>;

class Layout {
 public:
  explicit Layout(FontBook& fonts) : font_book_(fonts) {}

  FontBook& font_book() { return font_book_; }
  const Fonts& fonts() const { return font_book_.fonts(); }
  float px(float points) const { return fonts().px(points); }

  // A section's title in small, weak capitals.
  void heading(const char* text);
  // A hint in small, weak type, wrapped at the column's edge.
  void small_weak_text(const char* text);
  // Vertical space of exactly `points`, whatever the style's item spacing.
  void vertical_space(float points);
  // Remembers the last item's rectangle under `name`.
  void note_widget(const std::string& name);

  WidgetMap& widgets() { return widgets_; }
  const WidgetMap& widgets() const { return widgets_; }

 private:
  FontBook& font_book_;
  WidgetMap widgets_;
};

}  // namespace gridlume

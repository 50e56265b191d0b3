// The PRESETS section of the editor: the name field and Save, and the list of presets with
// their delete buttons.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "editor/section_frame.h"
#include "presets/preset.h"

namespace gridlume {

class PresetsPanel {
 public:
  // `seen`: the state's notices taken as already acted on.
  explicit PresetsPanel(NoticeReader seen) : notices_(seen) {}

  // Saves, applies and deletes presets as the user asks, and says so in the status line.
  void draw(SectionFrame& frame, float width);
  const std::string& preset_name() const { return preset_name_; }

 private:
  void save(SectionFrame& frame);

  std::string preset_name_;  // as typed
  // The preset list and active name, copied again only when they change.
  std::vector<Preset> presets_;
  std::optional<std::string> active_preset_;
  bool presets_copied_ = false;
  NoticeReader notices_;
};

}  // namespace gridlume

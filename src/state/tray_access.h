// What the tray reaches of the program's state: the controller's connection and the presets
// for its tooltip and menu, and what its choices do. The shared state is the one
// implementation; the tray is handed it as this.
#pragma once

#include <string>

#include "state/controller_status.h"
#include "state/notices.h"
#include "state/preset_operations.h"

namespace gridlume {

class TrayAccess {
 public:
  virtual ControllerStatus controller_status() const = 0;
  virtual const PresetOperations& presets() const = 0;
  // The first preset named exactly `name`, applied; false when there is none.
  virtual bool apply_preset(const std::string& name) = 0;
  virtual void announce(Notice notice) = 0;
  virtual const Notices& notices() const = 0;

 protected:
  ~TrayAccess() = default;
};

}  // namespace gridlume

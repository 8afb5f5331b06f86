#pragma once

// What screen readers and UI automation (AT-SPI) see of the kit's widgets.
// Qt's own interfaces would report a painted radio button as a check box and
// toggle it behind the window's back; the kit's say what each control is and
// run every action through the control's click, as the mouse does.
namespace corvalt::ui::kit {

// Installs the kit's accessibility factory once; every kit widget calls it.
void ensure_accessible_factory();

}  // namespace corvalt::ui::kit

#pragma once

class QWidget;

namespace zd::PageWheel {

// Makes the mouse wheel scroll `page` (a scrolling screen, section or sheet) over its pickers
// and number fields: turned over a closed picker (QComboBox) or a number field
// (QAbstractSpinBox) anywhere inside the page, now or added later, the wheel scrolls the
// nearest scroll area around the field and leaves the value as it is, focused or not; with no
// scroll area around, it does nothing. An open picker's list takes the wheel as usual. So a
// choice the user has left cannot change while the page scrolls past it (and be saved
// unnoticed). The value still changes by click, keys and typing. GUI thread.
void scrollOverFields(QWidget *page);

} // namespace zd::PageWheel

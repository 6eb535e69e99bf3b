#pragma once
// Small helpers shared by the window tests: filters with a part switched on, and clicks on the
// check box or the middle of a list item.

#include "controls/my_list_box.h"
#include "filters/filter.h"
#include "filters/filter_set.h"

#include <QListWidget>
#include <QTest>

#include <initializer_list>
#include <memory>
#include <string>

/// A filter that passes the settings dialog (error filter on).
inline std::unique_ptr<Filter> errorFilter(const std::string& name, FiltDoc& set,
                                           bool checked = false) {
    auto f = std::make_unique<Filter>(name, &set);
    // One error kind ticked: an error filter without one matches every packet, which the filter
    // dialog asks about at OK.
    f->flags.errorOn = 1;
    f->flags.crcAlign = 1;
    f->flags.enabled = checked;
    return f;
}

inline void addFilters(FiltDoc& set, std::initializer_list<const char*> names) {
    for (const char* name : names)
        set.addFilter(errorFilter(name, set));
}

inline QPoint checkBoxPoint(TMyListBox& list, int row) {
    return list.checkBoxRect(list.visualItemRect(list.item(row))).center();
}

inline void clickCheckBox(TMyListBox& list, int row, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseClick(list.viewport(), Qt::LeftButton, mods, checkBoxPoint(list, row));
}

inline void clickItem(TMyListBox& list, int row, Qt::KeyboardModifiers mods = {}) {
    const QRect r = list.visualItemRect(list.item(row));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, mods, QPoint(r.left() + 40, r.center().y()));
}

inline QStringList rowTexts(const QListWidget& list) {
    QStringList texts;
    for (int r = 0; r < list.count(); ++r)
        texts << list.item(r)->text();
    return texts;
}

inline QStringList selectedTexts(const QListWidget& list) {
    QStringList texts;
    for (int r = 0; r < list.count(); ++r)
        if (list.item(r)->isSelected())
            texts << list.item(r)->text();
    return texts;
}

#pragma once
// The rows of a QTest data table that walks every palette with every language, palettes
// outermost: named "<palette>-<language>", with the columns "language" and "theme" (the
// enumerations as int). Only for QTest programs.

#include "kinoro/app/language.h"
#include "kinoro/app/theme.h"

#include <QTest>

namespace kinoro::app::testing {

inline void addStyleRows() {
  QTest::addColumn<int>("language");
  QTest::addColumn<int>("theme");
  for (ThemeStyle theme : allThemeStyles) {
    for (Language language : allLanguages) {
      QTest::addRow("%s-%s", rawValue(theme).data(), rawValue(language).data())
          << static_cast<int>(language) << static_cast<int>(theme);
    }
  }
}

}  // namespace kinoro::app::testing

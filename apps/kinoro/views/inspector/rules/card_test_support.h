#pragma once
// What the module card tests share: a model on a scratch settings file, the value text a
// row shows, rows found by their English title and whole gestures.

#include "kinoro/inspector/module_cards.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/language.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

namespace kinoro::inspector::testing {

template <class Row>
const char* englishTitle(const Row& row) {
  if constexpr (requires { row.row.title; }) {
    return row.row.title.en;
  } else {
    return row.title.en;
  }
}

// The row whose English title is `en`; fails the test when there is none.
template <class Row, std::size_t N>
const Row& titled(const Row (&rows)[N], const char* en) {
  for (const Row& row : rows) {
    if (std::strcmp(englishTitle(row), en) == 0) return row;
  }
  ADD_FAILURE() << "no row titled " << en;
  return rows[0];
}

template <class Row>
views::SliderFormat formatOf(const Row& row) {
  views::SliderFormat f;
  f.decimals = row.decimals;
  f.unit = row.unit.text();
  if constexpr (requires { row.percent; }) {
    f.percent = row.percent;
    f.isSigned = row.isSigned;
  }
  return f;
}

template <class P>
app::Module moduleOf(P params) {
  app::Module m;
  m.params = std::move(params);
  return m;
}

class CardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    app::L::setCurrent(app::Language::ru);
    model = std::make_unique<AppModel>(
        std::make_shared<app::SettingsStore>(dir.filePath("settings.ini")));
  }
  void TearDown() override {
    model.reset();
    app::L::setCurrent(app::Language::ru);
  }

  const Recipe& recipe() const { return model->recipe(); }

  // The value text of `row` reading `value`, in a language.
  template <class Row>
  std::string shown(const Row& row, const Bind<double>& value,
                    app::Language language = app::Language::en) {
    app::L::setCurrent(language);
    const std::string text = views::displayText(value.get(), formatOf(row));
    app::L::setCurrent(app::Language::ru);
    return text;
  }
  template <class P>
  std::string shown(const SliderRow<P>& row, app::Language language = app::Language::en) {
    return shown(row, fieldBinding(*model, row.key), language);
  }

  // A gesture through the given values, ended as the controls end it.
  void drag(const Bind<double>& value, std::initializer_list<double> values) {
    for (double v : values) value.set(v);
    editingChanged(*model, false);
  }
  template <class P>
  void drag(double P::*key, std::initializer_list<double> values) {
    drag(fieldBinding(*model, key), values);
  }

  QTemporaryDir dir;
  std::unique_ptr<AppModel> model;
};

}  // namespace kinoro::inspector::testing

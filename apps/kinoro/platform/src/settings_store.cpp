#include "kinoro/app/settings_store.h"

#include <QSettings>
#include <QVariant>

#include <cmath>

namespace kinoro::app {

SettingsStore::SettingsStore(const QString& path)
    : settings_(std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

SettingsStore::~SettingsStore() = default;

namespace {
// A single stored value as text; lists and absent keys give nothing.
std::optional<QString> scalar(const QSettings& settings, const QString& key) {
  if (!settings.contains(key)) return std::nullopt;
  const QVariant value = settings.value(key);
  if (value.typeId() == QMetaType::QStringList) return std::nullopt;
  if (!value.canConvert<QString>()) return std::nullopt;
  return value.toString();
}
}  // namespace

std::optional<long long> SettingsStore::integer(const QString& key) const {
  const auto text = scalar(*settings_, key);
  if (!text) return std::nullopt;
  bool ok = false;
  const long long value = text->toLongLong(&ok);
  return ok ? std::optional<long long>(value) : std::nullopt;
}

std::optional<double> SettingsStore::number(const QString& key) const {
  const auto text = scalar(*settings_, key);
  if (!text) return std::nullopt;
  bool ok = false;
  const double value = text->toDouble(&ok);
  // "nan" reads as a double but holds no number.
  return ok && !std::isnan(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<bool> SettingsStore::boolean(const QString& key) const {
  const auto text = scalar(*settings_, key);
  if (text == QStringLiteral("true")) return true;
  if (text == QStringLiteral("false")) return false;
  return std::nullopt;
}

std::optional<QString> SettingsStore::text(const QString& key) const {
  return scalar(*settings_, key);
}

std::optional<QStringList> SettingsStore::textList(const QString& key) const {
  if (!settings_->contains(key)) return std::nullopt;
  const QVariant value = settings_->value(key);
  if (value.typeId() == QMetaType::QStringList) return value.toStringList();
  // The INI file cannot tell a list of one text from that text: it writes both as the
  // bare text, and reads them back as a text. An empty list is written as an invalid
  // value, which reads back as one.
  if (value.typeId() == QMetaType::QString) return QStringList{value.toString()};
  if (!value.isValid()) return QStringList{};
  return std::nullopt;
}

bool SettingsStore::contains(const QString& key) const { return settings_->contains(key); }

void SettingsStore::write(const QString& key, const QVariant& value) {
  settings_->setValue(key, value);
  settings_->sync();
}

void SettingsStore::setInteger(const QString& key, long long value) {
  write(key, QString::number(value));
}

void SettingsStore::setNumber(const QString& key, double value) {
  write(key, QString::number(value, 'g', 17));
}

void SettingsStore::setBoolean(const QString& key, bool value) {
  write(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void SettingsStore::setText(const QString& key, const QString& value) { write(key, value); }

void SettingsStore::setTextList(const QString& key, const QStringList& value) {
  write(key, value);
}

}  // namespace kinoro::app

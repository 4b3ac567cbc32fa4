#include "kinoro/app/settings_store.h"

#include "kinoro/app/log.h"
#include "kinoro/common/file_read.h"

#include <QFile>
#include <QSettings>
#include <QVariant>

#include <cerrno>
#include <cmath>

namespace kinoro::app {

SettingsStore::SettingsStore(const QString& path) {
  // QSettings reads its file as it is made, with a plain open that a pipe with no writer
  // holds for ever. So it gets only a regular file, or a path with nothing yet; anything
  // else (a pipe, a device, a folder, a file that cannot be read) is left as it is, and
  // the settings of this run are kept in memory.
  const files::InputFile file(QFile::encodeName(path).toStdString());
  if (file.ok() || file.failure().code == ENOENT) {
    settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
    return;
  }
  logLine("Kinoro: файл настроек не читается, настройки не сохранятся — " +
          path.toStdString() + ": " + files::describe(file.failure()));
}

SettingsStore::~SettingsStore() = default;

namespace {
// A single stored value as text; lists and absent keys give nothing.
std::optional<QString> scalar(const std::optional<QVariant>& value) {
  if (!value) return std::nullopt;
  if (value->typeId() == QMetaType::QStringList) return std::nullopt;
  if (!value->canConvert<QString>()) return std::nullopt;
  return value->toString();
}
}  // namespace

std::optional<QVariant> SettingsStore::stored(const QString& key) const {
  if (!settings_) {
    const auto found = memory_.find(key);
    return found != memory_.end() ? std::optional<QVariant>(*found) : std::nullopt;
  }
  if (!settings_->contains(key)) return std::nullopt;
  return settings_->value(key);
}

std::optional<long long> SettingsStore::integer(const QString& key) const {
  const auto text = scalar(stored(key));
  if (!text) return std::nullopt;
  bool ok = false;
  const long long value = text->toLongLong(&ok);
  return ok ? std::optional<long long>(value) : std::nullopt;
}

std::optional<double> SettingsStore::number(const QString& key) const {
  const auto text = scalar(stored(key));
  if (!text) return std::nullopt;
  bool ok = false;
  const double value = text->toDouble(&ok);
  // "nan" reads as a double but holds no number.
  return ok && !std::isnan(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<bool> SettingsStore::boolean(const QString& key) const {
  const auto text = scalar(stored(key));
  if (text == QStringLiteral("true")) return true;
  if (text == QStringLiteral("false")) return false;
  return std::nullopt;
}

std::optional<QString> SettingsStore::text(const QString& key) const {
  return scalar(stored(key));
}

std::optional<QStringList> SettingsStore::textList(const QString& key) const {
  const std::optional<QVariant> found = stored(key);
  if (!found) return std::nullopt;
  const QVariant& value = *found;
  if (value.typeId() == QMetaType::QStringList) return value.toStringList();
  // The INI file cannot tell a list of one text from that text: it writes both as the
  // bare text, and reads them back as a text. An empty list is written as an invalid
  // value, which reads back as one.
  if (value.typeId() == QMetaType::QString) return QStringList{value.toString()};
  if (!value.isValid()) return QStringList{};
  return std::nullopt;
}

bool SettingsStore::contains(const QString& key) const { return stored(key).has_value(); }

void SettingsStore::write(const QString& key, const QVariant& value) {
  if (!settings_) {
    memory_.insert(key, value);
    return;
  }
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

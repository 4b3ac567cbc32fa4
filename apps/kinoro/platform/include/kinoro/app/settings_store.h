#pragma once
// The application's settings: typed values in an INI file. Reading is strict: a value of
// the wrong form reads as absent, so the caller falls back to its default. A path that
// names something other than a regular file (a pipe, a device, a folder), or a file that
// cannot be read, is never opened by the settings nor written: the settings start from
// their defaults and live in memory for the run, and the log says why.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

class QSettings;

namespace kinoro::app {

class SettingsStore {
 public:
  // The settings in the INI file at `path` (made on the first write when there is none).
  explicit SettingsStore(const QString& path);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // A whole decimal integer in 64 bits.
  std::optional<long long> integer(const QString& key) const;
  // A finite or infinite decimal number.
  std::optional<double> number(const QString& key) const;
  // Exactly "true" or "false".
  std::optional<bool> boolean(const QString& key) const;
  // Any stored text (numbers and Booleans are texts too).
  std::optional<QString> text(const QString& key) const;
  // A stored list of texts. A single stored text reads as a list of that one text, since
  // the file writes a one-item list that way.
  std::optional<QStringList> textList(const QString& key) const;
  bool contains(const QString& key) const;

  // Each write reaches the file before it returns.
  void setInteger(const QString& key, long long value);
  void setNumber(const QString& key, double value);
  void setBoolean(const QString& key, bool value);
  void setText(const QString& key, const QString& value);
  void setTextList(const QString& key, const QStringList& value);

 private:
  void write(const QString& key, const QVariant& value);
  std::optional<QVariant> stored(const QString& key) const;
  std::unique_ptr<QSettings> settings_;  // null when the settings live in memory
  QVariantMap memory_;
};

}  // namespace kinoro::app

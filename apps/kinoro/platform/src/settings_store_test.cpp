/*
 * Tests SettingsStore on real paths in a temporary folder: strict reading of a file written by
 * hand, values written by one store and read by another, lists that pass through the INI format,
 * and paths that are no regular file. The first three kinds go through QSettings. The last keeps
 * its values in the store's memory, so those are read back from the same store object.
 */
#include "kinoro/app/settings_store.h"

#include "kinoro/app/log.h"
#include "kinoro/testing/fifo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kinoro::app {
namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString path() const { return dir.filePath("settings.ini"); }
  // The file is closed when `file` goes out of scope, so the whole text is on disk before a store
  // opens it.
  void writeFile(const QByteArray& text) {
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
};

TEST_F(SettingsStoreTest, ReadsStrictly) {
  // Keys under [General] are looked up by their bare name. The unquoted comma in the last line
  // makes QSettings read that value as a list of two texts.
  writeFile(
      "[General]\n"
      "int=1600\nintSpace=1600x\nintFloat=16.5\nintHuge=99999999999999999999\n"
      "num=0.3\nnumBad=0.3abc\nnotANumber=nan\ninfinite=-inf\n"
      "yes=true\nno=false\nupper=TRUE\none=1\n"
      "word=modern\nlist=a, b\n");
  SettingsStore store(path());
  struct Case {
    const char* key;
    std::optional<long long> integer;
    std::optional<double> number;
    std::optional<bool> boolean;
  };
  // The typed getters parse the stored text whole or give nothing: "16.5" is a number but no
  // integer, and "1" is both but no boolean. intHuge is past the range of long long, yet as a
  // double it rounds to 1e20.
  const std::vector<Case> cases = {
      {"int", 1600, 1600.0, std::nullopt},
      {"intSpace", std::nullopt, std::nullopt, std::nullopt},
      {"intFloat", std::nullopt, 16.5, std::nullopt},
      {"intHuge", std::nullopt, 1e20, std::nullopt},
      {"num", std::nullopt, 0.3, std::nullopt},
      {"numBad", std::nullopt, std::nullopt, std::nullopt},
      // "nan" is not a number a setting can hold (a preview volume of NaN plays nothing).
      {"notANumber", std::nullopt, std::nullopt, std::nullopt},
      {"infinite", std::nullopt, -std::numeric_limits<double>::infinity(), std::nullopt},
      {"yes", std::nullopt, std::nullopt, true},
      {"no", std::nullopt, std::nullopt, false},
      {"upper", std::nullopt, std::nullopt, std::nullopt},
      {"one", 1, 1.0, std::nullopt},
      {"word", std::nullopt, std::nullopt, std::nullopt},
      {"list", std::nullopt, std::nullopt, std::nullopt},
      {"missing", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // An absent optional equals only another absent one, so these also check that a getter gives
    // nothing where it should.
    EXPECT_EQ(store.integer(c.key), c.integer) << c.key;
    EXPECT_EQ(store.number(c.key), c.number) << c.key;
    EXPECT_EQ(store.boolean(c.key), c.boolean) << c.key;
  }
  EXPECT_EQ(store.text("word"), QStringLiteral("modern"));
  // A list is not joined into one text; it can be read only through textList.
  EXPECT_FALSE(store.text("list").has_value());
  EXPECT_EQ(store.textList("list"), (QStringList{"a", "b"}));
  EXPECT_FALSE(store.text("missing").has_value());
}

TEST_F(SettingsStoreTest, AFreshStoreReadsEveryWriteBack) {
  {
    SettingsStore store(path());
    store.setInteger("previewQuality", -42);
    // The sum is 0.30000000000000004 and not 0.3, so it comes back equal only if all 17
    // significant digits are written.
    store.setNumber("previewVolume", 0.1 + 0.2);
    // The smallest positive double, to show that the text form does not round it to zero.
    store.setNumber("tiny", std::numeric_limits<double>::denorm_min());
    store.setBoolean("useGPU", false);
    store.setBoolean("uiScanlines", true);
    store.setText("themeStyle", "modern");
    // The comma must not turn this into a list when it is read: text would then give nothing.
    store.setText("comma", "a, b");
    store.setText("russian", QString::fromUtf8("Ночной VHS"));
    store.setTextList("favorites", {"vhs-home", "a, b", QString::fromUtf8("ёлка")});
  }
  SettingsStore fresh(path());
  EXPECT_EQ(fresh.integer("previewQuality"), -42);
  EXPECT_EQ(fresh.number("previewVolume"), 0.1 + 0.2);
  EXPECT_EQ(fresh.number("tiny"), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(fresh.boolean("useGPU"), false);
  EXPECT_EQ(fresh.boolean("uiScanlines"), true);
  EXPECT_EQ(fresh.text("themeStyle"), QStringLiteral("modern"));
  EXPECT_EQ(fresh.text("comma"), QStringLiteral("a, b"));
  EXPECT_EQ(fresh.text("russian"), QString::fromUtf8("Ночной VHS"));
  EXPECT_EQ(fresh.textList("favorites"),
            (QStringList{"vhs-home", "a, b", QString::fromUtf8("ёлка")}));
}

// QSettings keeps a file it has read in a cache for the process, with the values' types,
// so a store over the same path would not read the file again. A copy under another name
// is read from the disk, as at the next start.
TEST_F(SettingsStoreTest, ListsReadBackFromTheFileAsLists) {
  // Lists of none or one are the hard cases, since the file has no mark for them; a comma inside
  // an item must not split it either.
  const std::vector<QStringList> lists = {
      {}, {"rental-tape-1993"}, {""}, {"a, b"}, {"vhs-home", "a, b"}, {QString::fromUtf8("ёлка")}};
  {
    SettingsStore store(path());
    for (std::size_t i = 0; i < lists.size(); ++i) {
      store.setTextList(QString("list%1").arg(i), lists[i]);
    }
  }
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Shows that a list of one is stored as bare text, the form textList has to turn back into a
  // list. Each write syncs, so the file is already complete here.
  EXPECT_TRUE(file.readAll().contains("list1=rental-tape-1993\n"));
  file.close();
  const QString copy = dir.filePath("restart.ini");
  // QFile::copy does not overwrite, so the target name must not be in use yet.
  ASSERT_TRUE(QFile::copy(path(), copy));
  SettingsStore fresh(copy);
  for (std::size_t i = 0; i < lists.size(); ++i) {
    EXPECT_EQ(fresh.textList(QString("list%1").arg(i)), lists[i]) << i;
  }
  // A text written as a text reads as a list of one as well; a number too.
  QFile handFile(dir.filePath("hand.ini"));
  ASSERT_TRUE(handFile.open(QIODevice::WriteOnly));
  handFile.write("[General]\nword=modern\nnumber=1600\n");
  // Closed before the store is made, so that the buffered text has reached the disk.
  handFile.close();
  SettingsStore hand(handFile.fileName());
  EXPECT_EQ(hand.textList("word"), QStringList{"modern"});
  // An INI value carries no type, so 1600 arrives as text and becomes a list of one.
  EXPECT_EQ(hand.textList("number"), QStringList{"1600"});
  EXPECT_FALSE(hand.textList("missing").has_value());
}

// A settings path that is a pipe (or a folder) never holds up the start: the store begins
// with nothing stored, keeps what is set for the run, leaves the path as it is and says
// why in the log.
TEST_F(SettingsStoreTest, APipeOrAFolderIsLeftAloneAndTheSettingsLiveInMemory) {
  // Stands at the settings path itself. A plain open for reading would block here until some
  // writer came.
  kinoro::testing::Fifo pipe(QFile::encodeName(path()).toStdString());
  ASSERT_TRUE(pipe.made());
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));
  for (const QString& where : {path(), dir.filePath("folder.ini")}) {
    SCOPED_TRACE(where.toStdString());
    std::vector<std::string> lines;
    // Must be in place before the store is made, because the constructor is what logs the failure.
    const LogSink previous = setLogSink([&](std::string_view line) { lines.emplace_back(line); });
    std::unique_ptr<SettingsStore> store;
    // Making the store is the step that could block, so it happens inside the call; the store
    // itself is declared outside, to be read afterwards.
    ASSERT_TRUE(pipe.returnsInTime([&] {
      store = std::make_unique<SettingsStore>(where);
      EXPECT_FALSE(store->contains("language"));
      store->setText("language", "en");
      store->setInteger("previewQuality", 1200);
      // Memory keeps the QVariant with its list type, so an empty list reads back as an empty list
      // and not as an absent key.
      store->setTextList("favorites", {});
      store->setTextList("recent", {"a"});
    }));
    setLogSink(previous);
    EXPECT_EQ(store->text("language"), QStringLiteral("en"));
    // setInteger stores text in memory as well, so this goes through the same parsing as a value
    // from a file.
    EXPECT_EQ(store->integer("previewQuality"), 1200);
    EXPECT_EQ(store->textList("favorites"), QStringList{});
    EXPECT_EQ(store->textList("recent"), QStringList{"a"});
    EXPECT_FALSE(store->contains("missing"));
    // One line for the whole run: the later writes go to memory without logging.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(where.toStdString() + ": not a regular file"), std::string::npos)
        << lines[0];
  }
  struct stat st {};
  // The temporary byte array lives until the end of the full expression, so its pointer holds for
  // the call.
  ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
  // Still a pipe, so no settings file has been put in its place.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(QDir(dir.filePath("folder.ini")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList{});
}

}  // namespace
}  // namespace kinoro::app

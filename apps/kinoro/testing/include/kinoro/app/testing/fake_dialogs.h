#pragma once
// Recording fakes of the platform's panels, alert and file viewer. A panel answers with
// the next queued answer (nothing = cancelled) and records what it was asked.

#include "kinoro/app/dialogs.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace kinoro::app::testing {

class FakeDialogs : public Dialogs {
 public:
  std::optional<QUrl> chooseFileToOpen(const OpenRequest& request) override {
    openRequests.push_back(request);
    return next(openAnswers);
  }
  std::optional<QUrl> chooseFileToSave(const SaveRequest& request) override {
    saveRequests.push_back(request);
    // A modal panel runs the event loop: whatever arrives meanwhile runs before it answers.
    if (whileSaving) whileSaving();
    return next(saveAnswers);
  }

  std::deque<std::optional<QUrl>> openAnswers;
  std::deque<std::optional<QUrl>> saveAnswers;
  std::vector<OpenRequest> openRequests;
  std::vector<SaveRequest> saveRequests;
  std::function<void()> whileSaving;

 private:
  static std::optional<QUrl> next(std::deque<std::optional<QUrl>>& answers) {
    if (answers.empty()) return std::nullopt;
    std::optional<QUrl> answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

class FakeAlert : public Alert {
 public:
  struct Shown {
    QString message, informativeText, button;
  };
  void show(const QString& message, const QString& informativeText,
            const QString& button) override {
    shown.push_back({message, informativeText, button});
  }
  std::vector<Shown> shown;
};

class FakeFileViewer : public FileViewer {
 public:
  void showFile(const QUrl& file) override { shownFiles.push_back(file); }
  std::vector<QUrl> shownFiles;
};

}  // namespace kinoro::app::testing

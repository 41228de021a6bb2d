/*
 * Starts the program: it reads options from the environment and the command line, picks the
 * session store, checks for a display, then opens the main window maximized for normal use. In the
 * screenshot run it instead drives the demo with timers and saves pictures of the window, the
 * setup dialog's three pages and one review dialog, then exits. The application class catches
 * exceptions that escape event handling and shows their text. The window gets the Qt prompt in
 * normal use and one that answers every request with its default in the screenshot run.
 */
#include "app/Application.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "app/MainWindow.h"
#include "app/PaperSetDialog.h"
#include "app/QtPrompt.h"
#include "common/ScratchFolder.h"

namespace fs = std::filesystem;

namespace kestrelo::app {

namespace {

// Errors that reach the event loop are shown with their own text; the
// program goes on.
class KestreloApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  // Catching here keeps an exception from unwinding through Qt's event loop; returning false
  // reports the event as not handled, and the program goes on.
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      ShowError(e.what());
    } catch (...) {
      ShowError("未知错误");
    }
    return false;
  }

 private:
  static void ShowError(const char* text) {
    // The text also goes to stderr, so it is kept even when nobody sees the box.
    std::fprintf(stderr, "kestrelo: %s\n", text);
    QMessageBox box(QMessageBox::NoIcon, kProgramCaption, QString::fromUtf8(text), QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText("确定");
    box.exec();
  }
};

// For the screenshot run: nobody answers, every box takes its default.

class DefaultPrompt final : public Prompt {
 public:
  // Nothing waits for a user: the question is only logged and its default is taken.
  PromptAnswer Ask(const PromptRequest& r) override {
    std::cerr << "kestrelo: " << r.Text << "\n";
    return r.Default;
  }
};

// When the font file cannot be loaded, the family list is empty and Qt's default font stays in
// use.
void UseCjkFont(QApplication& app) {
  const int id =
      QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) return;
  QFont f(families.front());
  f.setPointSize(10);
  app.setFont(f);
}

int Usage() {
  std::cerr << "usage: kestrelo [--program-dir DIR] [--camera-pipeline 'GStreamer source']\n"
               "                [--audio-sink ELEMENT|none] [--session FILE | --no-session]\n"
               "                [--screenshot FILE.png [--screenshot-rows N]]\n"
               "  KESTRELO_CAMERA_PIPELINE and KESTRELO_AUDIO_SINK set the same as the options.\n";
  // Exit code 2 marks a usage error; 3 marks a missing display.
  return 2;
}

}  // namespace

int RunKestrelo(int argc, char** argv) {
  AppOptions options;
  // The environment is read before the arguments, so a command-line option given for the same
  // setting overrides it.
  if (const char* p = std::getenv("KESTRELO_CAMERA_PIPELINE")) options.CameraPipeline = p;
  if (const char* s = std::getenv("KESTRELO_AUDIO_SINK")) options.AudioSink = s;
  std::string screenshot;
  int screenshotRows = 3;
  bool noSession = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto next = [&]() -> std::string {
      // Throws when the option is the last argument; the catch below turns this, and a non-numeric
      // row count from std::stoi, into the usage text.
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    try {
      if (a == "--program-dir") options.ProgramFolder = next();
      else if (a == "--camera-pipeline") options.CameraPipeline = next();
      else if (a == "--audio-sink") options.AudioSink = next();
      else if (a == "--session") options.SessionFile = next();
      else if (a == "--no-session") noSession = true;
      else if (a == "--screenshot") screenshot = next();
      else if (a == "--screenshot-rows") screenshotRows = std::stoi(next());
      else return Usage();
    } catch (const std::exception& e) {
      std::cerr << "kestrelo: " << e.what() << "\n";
      return Usage();
    }
  }
  // The default store is used only when no --session or --no-session was given and this is not a
  // screenshot run.
  if (options.SessionFile.empty() && !noSession && screenshot.empty())
    options.SessionFile = SessionStore::DefaultPath();
  // The screenshot run keeps its rows in a store of its own, for the review
  // dialog's picture, and leaves the user's store alone.
  std::optional<ScratchFolder> screenshotStore;
  if (!screenshot.empty() && options.SessionFile.empty()) {
    // The scratch folder object lives until RunKestrelo returns, so it covers the whole event
    // loop.
    options.SessionFile = screenshotStore.emplace("kestrelo-shot").Path() / "sessions.db";
  }
  if (options.ProgramFolder.empty()) {
    options.ProgramFolder = fs::canonical("/proc/self/exe").parent_path();
  }
  // The check runs before the application object is built; a set QT_QPA_PLATFORM lets the run go
  // on without either display variable.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
      std::getenv("QT_QPA_PLATFORM") == nullptr) {
    std::cerr << "kestrelo: no display found (DISPLAY is not set); the window cannot open\n";
    return 3;
  }
  KestreloApplication app(argc, argv);
  app.setApplicationName("Kestrelo");
  UseCjkFont(app);

  QtPrompt qtPrompt;
  DefaultPrompt defaults;
  Prompt& prompt = screenshot.empty() ? static_cast<Prompt&>(qtPrompt) : defaults;
  TfrmMain window(options, prompt);
  // The window is built with the prompt first, so the Qt prompt gets its parent only afterwards.
  qtPrompt.SetParent(&window);
  if (!screenshot.empty()) {
    window.resize(1366, 768);
    window.show();
    // The demo in the middle of reading: taken once a few rows are in the grid.
    window.PauseEdit()->setValue(1);
    QTimer::singleShot(300, &window, [&window] { window.DemoClick(); });
    auto* poll = new QTimer(&window);
    // These lambdas capture locals by reference; that holds because app.exec below runs inside
    // this function.
    QObject::connect(poll, &QTimer::timeout, &window, [&, poll] {
      if (window.Results().RecordCount() < screenshotRows) return;
      poll->stop();
      // One more frame painted after the row.
      QTimer::singleShot(400, &window, [&] {
        // saved is shared by the later steps: each failed picture clears it, and the exit code is
        // 1 if any picture failed.
        bool saved = window.grab().save(QString::fromStdString(screenshot), "PNG");
        std::cerr << (saved ? "kestrelo: window saved to " : "kestrelo: cannot write ")
                  << screenshot << "\n";
        // Then the setup dialog's three pages, with the demo's exam in it.
        window.StopReading();
        TfrmPaperSet& set = window.PaperSet();
        set.Prepare({0, 1, 2}, true, 0);
        set.show();
        set.ChooseCard("A类-标准45题卡(荐)");
        set.ChooseCard("B类-标准80题卡");
        // The screenshot path without its extension; for "shot.png" the pages become
        // "shot-setup-1.png" to "shot-setup-3.png" and the review "shot-review.png".
        const fs::path base = fs::path(screenshot).replace_extension();
        for (int page = 0; page < 3; ++page) {
          set.Prepare({0, 1, 2}, true, page);
          QApplication::processEvents();
          const std::string file = base.string() + "-setup-" + std::to_string(page + 1) + ".png";
          saved &= set.grab().save(QString::fromStdString(file), "PNG");
          std::cerr << "kestrelo: setup page saved to " << file << "\n";
        }
        set.hide();
        // The review of the second row, as a double click opens it.
        window.RunReviewDialog = [&](QDialog& d) {
          d.show();
          QApplication::processEvents();
          const std::string file = base.string() + "-review.png";
          saved &= d.grab().save(QString::fromStdString(file), "PNG");
          std::cerr << "kestrelo: review saved to " << file << "\n";
          return static_cast<int>(QDialog::Rejected);
        };
        // Opens row 2, or a lower row when a row count below 2 was asked for.
        window.OpenReview(std::min(2, window.Results().RecordCount()));
        window.ShutDownNow();
        app.exit(saved ? 0 : 1);
      });
    });
    poll->start(100);
    // Gives up with exit code 1 if the demo has not recorded enough rows within two minutes.
    QTimer::singleShot(120000, &app, [&] {
      std::cerr << "kestrelo: the demo recorded too few rows for the screenshot\n";
      window.ShutDownNow();
      app.exit(1);
    });
    return app.exec();
  }
  window.showMaximized();
  return app.exec();
}

}  // namespace kestrelo::app

/*
 * Drives QtPlatformFacilities against two plain widgets found by label: "main" is resizable with a
 * minimum size, "menubar" has a fixed size, and any other label finds no window. The tests cover
 * sizing and maximising, dragging, the clipboard, and file dialogs. Dialogs must open window-modal
 * on their parent and call back only once the person accepts or cancels. The expected sizes and
 * the drag failure follow from the offscreen platform with its scale of 1.
 */
#include "qt/qt_platform_facilities.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QWidget>

#include "event_loop.hpp"

namespace varlo::qt {
namespace {

namespace fs = std::filesystem;
using core::bridge::WindowSize;

class QtPlatformFacilitiesTest : public ::testing::Test {
 protected:
  QtPlatformFacilitiesTest() {
    resizable.resize(960, 680);
    resizable.setMinimumSize(720, 520);
    // setFixedSize makes the minimum and maximum equal, which is how the tests tell the fixed
    // window from the resizable one.
    fixed.setFixedSize(420, 320);
  }

  // The one file dialog open now, or null.
  static QFileDialog* open_dialog() {
    QFileDialog* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) found = dialog;
    return found;
  }

  QWidget resizable;
  QWidget fixed;
  // Declared after both widgets, so they exist before the facilities are built. An unknown label
  // gets null, which the facilities report as "no window" followed by the label.
  QtPlatformFacilities facilities{[this](std::string_view label) -> QWidget* {
    if (label == "main") return &resizable;
    if (label == "menubar") return &fixed;
    return nullptr;
  }};
};

TEST_F(QtPlatformFacilitiesTest, AFixedWindowTakesTheSizeItsPageAsksFor) {
  // A height of 318.2 comes out as 319, and the fixed window's minimum and maximum move with its
  // new size.
  ASSERT_TRUE(facilities.set_window_size("menubar", {420, 318.2, false}));
  EXPECT_EQ(fixed.size(), QSize(420, 319));
  EXPECT_EQ(fixed.minimumSize(), fixed.maximumSize()) << "the person still cannot resize it";
  ASSERT_TRUE(facilities.set_window_size("main", {800, 600, false}));
  EXPECT_EQ(resizable.size(), QSize(800, 600));
  EXPECT_NE(resizable.minimumSize(), resizable.maximumSize());
  // Physical pixels are logical ones at the offscreen screen's scale of 1.
  ASSERT_TRUE(facilities.set_window_size("menubar", {840, 500, true}));
  EXPECT_EQ(fixed.size(), QSize(840, 500));
  EXPECT_EQ(facilities.set_window_size("settings", {1, 1, false}), std::unexpected(std::string("no window settings")));
}

TEST_F(QtPlatformFacilitiesTest, MaximisingTogglesOnlyAResizableWindow) {
  resizable.show();
  fixed.show();
  facilities.toggle_maximize("main");
  EXPECT_TRUE(resizable.isMaximized());
  facilities.toggle_maximize("main");
  EXPECT_FALSE(resizable.isMaximized());
  // A fixed window keeps its 420 by 320 and is not maximised; the unknown label below is checked
  // only for returning.
  facilities.toggle_maximize("menubar");
  EXPECT_FALSE(fixed.isMaximized());
  EXPECT_EQ(fixed.size(), QSize(420, 320));
  facilities.toggle_maximize("settings");
}

TEST_F(QtPlatformFacilitiesTest, DraggingNeedsAShownWindowTheSystemCanMove) {
  // An unknown label fails before whether the window is shown matters.
  EXPECT_EQ(facilities.start_dragging("settings"), std::unexpected(std::string("no window settings")));
  resizable.show();
  // The offscreen platform has no window manager to hand the move to.
  EXPECT_EQ(facilities.start_dragging("main"),
            std::unexpected(std::string("the window system cannot move the window now")));
}

TEST_F(QtPlatformFacilitiesTest, TheClipboardHoldsTheText) {
  // The text goes in as UTF-8 bytes and is read back through fromUtf8, so the check covers the
  // conversion into a QString.
  facilities.write_clipboard_text("https://a.example.com/ \xc3\xa9");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("https://a.example.com/ \xc3\xa9"));
}

TEST_F(QtPlatformFacilitiesTest, TheSaveDialogSuggestsTheNameAndAnswersTheChoice) {
  QTemporaryDir folder;
  // The outer optional records whether the callback ran at all, apart from the value it passed.
  std::optional<std::optional<fs::path>> answered;
  facilities.save_dialog("main",
                         {"Save QR code", {{"PNG image", {"png"}}}, fs::path(folder.path().toStdString()) / "a.png"},
                         [&](std::optional<fs::path> chosen) { answered = chosen; });
  ASSERT_TRUE(testing::process_events_until([] { return open_dialog() != nullptr; }));
  QFileDialog* dialog = open_dialog();
  EXPECT_EQ(dialog->parentWidget(), &resizable);
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_EQ(dialog->windowTitle(), "Save QR code");
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog->nameFilters(), QStringList{"PNG image (*.png)"});
  EXPECT_EQ(dialog->defaultSuffix(), "png");
  // The default path's folder becomes the dialog's starting directory, and its file name is the
  // suggested one.
  EXPECT_EQ(dialog->directory().absolutePath(), folder.path());
  EXPECT_FALSE(answered) << "the answer waits for the person";

  dialog->selectFile(folder.path() + "/qr");
  // accept is virtual, so calling it through QDialog still runs the file dialog's own accept,
  // which adds the default suffix and turns qr into qr.png.
  static_cast<QDialog*>(dialog)->accept();  // as the dialog's Save button does
  ASSERT_TRUE(testing::process_events_until([&] { return answered.has_value(); }));
  EXPECT_EQ(*answered, fs::path(folder.path().toStdString()) / "qr.png");
}

TEST_F(QtPlatformFacilitiesTest, ACancelledOpenDialogAnswersNothing) {
  std::optional<std::vector<fs::path>> answered;
  // The bare pattern "*" stays as it is, while the save test's "png" became "*.png"; multiple
  // selects ExistingFiles mode.
  facilities.open_dialog("main", {.title = {}, .filters = {{"Programs", {"*"}}}, .default_path = {}, .multiple = true},
                         [&](std::vector<fs::path> chosen) { answered = chosen; });
  ASSERT_TRUE(testing::process_events_until([] { return open_dialog() != nullptr; }));
  QFileDialog* dialog = open_dialog();
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
  EXPECT_EQ(dialog->nameFilters(), QStringList{"Programs (*)"});
  // Cancelling still calls back, with an empty list rather than no call.
  dialog->reject();
  ASSERT_TRUE(testing::process_events_until([&] { return answered.has_value(); }));
  EXPECT_TRUE(answered->empty());
}

}  // namespace
}  // namespace varlo::qt

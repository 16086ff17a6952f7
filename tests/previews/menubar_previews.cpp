/*
 * Renders preview images of the menu-bar popover in its states by driving real stores on fakes. A
 * `Scene` builds one popover model over the fixture's stores. Each block brings a fresh scene to a
 * state, then `render` settles it, signals `appeared()` and draws a QML `TransferPopoverView`
 * bound to the model into the canvas under a name. A scene can be rendered several times, with
 * state changes in between, so later shots build on earlier ones. `renderMenu` grabs the model's
 * ellipsis `QMenu` instead, once per palette.
 */
#include <QApplication>
#include <QMenu>
#include <QQuickItem>
#include <QStyle>
#include <QStyleFactory>
#include <QtQml/qqmlextensionplugin.h>

#include "controls/file_type_icon.h"
#include "controls/motion.h"
#include "menubar/menu_bar_test_fixture.h"
#include "menubar/popover_drop_target.h"
#include "menubar/transfer_popover_view_model.h"
#include "previews/preview_canvas.h"

// Registers the statically linked QML plugin, so the `import` of the menu-bar module in `render`
// resolves.
Q_IMPORT_QML_PLUGIN(Tavrel_MenuBarPlugin)

namespace {

using namespace tavrel;

// The real stores on fakes, brought to a state, behind one popover model.
class Scene final : public tavrel::testing::MenuBarStoresTest {
 public:
  // The body runs after the fixture and `drag` exist, so the model can hold references to them.
  // Actions go to `recorded`. Icons go through `FileTypeIcon::symbolName`. The clock lambda reads
  // `wallClock` through `this` at each call, so a later change to `wallClock` is seen.
  Scene() {
    model = std::make_unique<TransferPopoverViewModel>(
        *store, *recent, *authentication, settings, drag, *queue,
        TransferPopoverViewModel::callbacks(recorded.actions(), [] {}),
        [](const std::vector<std::string>& types, std::int64_t count, const std::string& name) {
          // The icon lookup takes an `int` count, so the 64-bit file count is narrowed here.
          return FileTypeIcon::symbolName(types, static_cast<int>(count), name);
        },
        [this] { return wallClock; });
  }
  // Drops the model first, while the stores and `drag` it refers to still exist.
  ~Scene() override { model.reset(); }
  // The fixture is a gtest test, whose `TestBody` must be overridden before a scene can be built
  // outside a `TEST`.
  void TestBody() override {}

  // `focused`: the objectName of a control to give the keyboard focus, as a Tab would.
  void render(previews::PreviewCanvas& canvas, const QString& name, const QString& focused = {}) {
    // Applies pending store work before drawing, so the shot shows the state just reached.
    settle();
    if (!focused.isEmpty()) {
      // Runs on the loaded view before the shot. It searches breadth-first from the root and
      // focuses only the first visible item with that objectName.
      canvas.prepare = [focused](QQuickItem& view) {
        // Repeater rows are not QObject children of the view: search the item tree.
        QList<QQuickItem*> pending{&view};
        while (!pending.isEmpty()) {
          auto* item = pending.takeFirst();
          // A hidden section's copy of the control cannot take the focus: the first one shown does.
          if (item->objectName() == focused && item->isVisible()) {
            item->forceActiveFocus(Qt::TabFocusReason);
            // Only the first visible match is focused; later copies are left alone.
            return;
          }
          pending.append(item->childItems());
        }
      };
    }
    // Signalled on every render, as each shot stands for the popover being shown again.
    model->appeared();
    // Lets the canvas settle the scene between its own steps, with the same work as step one.
    canvas.settle = [this] { settle(); };
    // The model is handed to the QML root as its `model` property. The image takes the model's
    // content size and is drawn on black.
    canvas.render(name, QStringLiteral(R"(
        import QtQuick
        import Tavrel.MenuBar
        TransferPopoverView {})"),
                  {{"model", QVariant::fromValue<QObject*>(model.get())}},
                  QSize(model->contentWidth(), model->contentHeight()), Qt::black);
  }

  // Needs a prior upload start, since it copies the engine's last run and writes to `files[0]`.
  // The first file is made 48,000,000 bytes, so a fraction of 0.42 gives 20,160,000 bytes
  // uploaded, and 0.004 gives 192,000.
  void uploadWithFigures(double fraction, std::int64_t rate) {
    UploadProgressSnapshot snapshot;
    snapshot.preparedTransfer = engine->lastRun().input.preparedTransfer;
    snapshot.preparedTransfer.edit().files.edit([](auto& files) { files[0].size = 48'000'000; });
    snapshot.bytesUploaded = static_cast<std::int64_t>(48'000'000 * fraction);
    snapshot.bytesPerSecond = rate;
    snapshot.progress = fraction;
    snapshot.currentFileIndex = 0;
    engine->progress(snapshot);
    settle();
  }

  // Ages run 7 + 95·i² minutes before `wallClock`: 7, 102, 387, 862 and 1,527. Sizes are
  // 1,234,567·(i+1)² bytes, up to 30,864,175. Only the second entry has 1,234 files and a JPEG
  // type. Titles include an ampersand and tag-like text.
  void loadFiveRecent() {
    std::vector<RecentTransfer> transfers;
    const char* titles[] = {"Quarterly report.pdf", "Holiday photos", "Design review & notes", "demo.mov", "<b>raw</b>"};
    for (int i = 0; i < 5; ++i) {
      auto transfer = recentTransfer("t" + std::to_string(i), titles[i], i == 1 ? 1'234 : 1, "slug");
      transfer.createdAt = wallClock - std::chrono::minutes(7 + 95 * i * i);
      transfer.totalBytes = 1'234'567LL * (i + 1) * (i + 1);
      if (i == 1) transfer.mimeType = "image/jpeg";
      transfers.push_back(std::move(transfer));
    }
    loadRecent(std::move(transfers));
  }

  MenuBarDragPresentationModel drag;
  std::unique_ptr<TransferPopoverViewModel> model;
};

// A fixed dark palette for the menu shot, so it does not depend on the desktop's own palette.
QPalette darkMenuPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
  palette.setColor(QPalette::Base, QColor(0x2b, 0x2b, 0x2b));
  palette.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
  palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
  palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
  palette.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
  palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
  palette.setColor(QPalette::Light, QColor(0x40, 0x40, 0x40));  // what disabled text is etched with
  return palette;
}

// The ellipsis menu as the desktop draws it, open, in the palette given, with one row highlighted.
void renderMenu(previews::PreviewCanvas& canvas, TransferPopoverViewModel& model, const QString& name,
                const QPalette& palette) {
  // The menu takes the application palette, so it is swapped in here and put back once the image
  // is written.
  const auto saved = QApplication::palette();
  QApplication::setPalette(palette);
  // The menu is owned here and deleted when this function returns.
  std::unique_ptr<QMenu> menu(model.buildMenu());
  menu->popup(QPoint(0, 0));
  const auto actions = menu->actions();
  // Highlights the first enabled, non-separator row, so the shot shows one row in its highlight
  // colour.
  for (auto* action : actions) {
    if (action->isEnabled() && !action->isSeparator()) {
      menu->setActiveAction(action);
      break;
    }
  }
  // Five rounds of up to 20 ms each let the popup show and repaint before it is grabbed.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  canvas.write(name, menu->grab().toImage());
  menu->hide();
  QApplication::setPalette(saved);
}

}  // namespace

TAVREL_PREVIEWS(menubar) {
  // Switched on once, before any scene, so every shot that follows is taken with reduced motion.
  Motion::shared()->setReduceMotion(true);
  {
    Scene scene;
    // A fresh scene, with no state driven, shows the restoring state.
    scene.render(canvas, "popover-restoring");
  }
  {
    Scene scene;
    // One scene gives two shots: signed out, then the sign-in begun from there.
    scene.signOut();
    scene.render(canvas, "popover-signed-out");
    scene.beginSignIn();
    scene.render(canvas, "popover-authorizing");
  }
  {
    Scene scene;
    scene.becomeUnavailable();
    scene.render(canvas, "popover-unavailable");
  }
  {
    Scene scene;
    // Signed in, but with sending unavailable.
    scene.signIn(false);
    scene.render(canvas, "popover-sending-unavailable");
  }
  {
    Scene scene;
    scene.signIn();
    scene.render(canvas, "popover-empty");
    scene.drag.setDropTargeted(true);
    scene.render(canvas, "popover-empty-drop-overlay");
    scene.drag.setDropTargeted(false);
    scene.render(canvas, "focused-upload-files", QStringLiteral("uploadFiles"));
    scene.render(canvas, "focused-menu-button", QStringLiteral("menuButton"));
    // Launch at login is enabled and settled before the menus are built, so their row shows it.
    scene.settings.set(LaunchAtLoginStatus::enabled);
    scene.settle();
    // Fusion's standard palette gives the light shot.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    renderMenu(canvas, *scene.model, "menu-signed-in-light", fusion->standardPalette());
    renderMenu(canvas, *scene.model, "menu-signed-in-dark", darkMenuPalette());
    // The refresh is left unanswered for the loading shot, then answered with a transport error
    // for the error shots.
    scene.recent->refresh(true);
    scene.render(canvas, "popover-loading-recent");
    scene.recentAPI->answer(TransferAPIError::transportUnavailable());
    scene.render(canvas, "popover-recent-error");
    scene.render(canvas, "focused-recent-retry", QStringLiteral("retryRecent"));
  }
  {
    Scene scene;
    scene.signIn();
    scene.loadFiveRecent();
    scene.render(canvas, "popover-recent");
    scene.render(canvas, "focused-recent-row", QStringLiteral("recentRowButton"));
    scene.render(canvas, "focused-copy-link", QStringLiteral("copyButton"));
    scene.render(canvas, "focused-view-all", QStringLiteral("trailingButton"));
    // Copying the first row's link gives the copied state.
    scene.model->copyRecentLink("t0");
    scene.render(canvas, "popover-recent-copied");
  }
  {
    Scene scene;
    scene.signIn();
    // A failed upload is dismissed, then one transfer is prepared and another queued, so one shot
    // shows preparing, queued and failed together.
    scene.failUploading("contract-final.pdf", "The network connection was lost.");
    scene.store->send(transfer_action::DismissCompletedTransfer{});
    scene.startPreparing("Holiday photos");
    scene.enqueue("invoice.pdf");
    scene.settle();
    scene.render(canvas, "popover-activity-preparing-queued-failed");
    scene.render(canvas, "focused-cancel-preparation", QStringLiteral("actionButton"));
  }
  {
    Scene scene;
    scene.signIn();
    scene.reviewReady("presentation.key");
    scene.render(canvas, "popover-activity-ready");
    scene.render(canvas, "focused-ready-cancel", QStringLiteral("readyCancel"));
    scene.render(canvas, "focused-ready-start", QStringLiteral("startButton"));
  }
  {
    Scene scene;
    scene.signIn();
    scene.startUploading("launch-video.mov");
    scene.uploadWithFigures(0.42, 3'400'000);
    scene.enqueue("notes.txt");
    scene.settle();
    scene.loadFiveRecent();
    scene.render(canvas, "popover-uploading-with-recent");
    scene.drag.setDropTargeted(true);
    scene.render(canvas, "popover-drop-overlay");
    scene.drag.setDropTargeted(false);
    // Cancelling the first item asks for a confirmation rather than cancelling at once.
    scene.model->cancelItem(QString::fromStdString(scene.itemIDs.front().toString()));
    scene.render(canvas, "confirmation-cancel-upload");
    scene.render(canvas, "focused-confirmation-destructive", QStringLiteral("confirmationDestructive"));
    // Each confirmation is dismissed before the next command brings up its own.
    scene.model->dismissConfirmation();
    scene.model->perform(MenuBarMenuCommand::signOut);
    scene.render(canvas, "confirmation-sign-out");
    scene.model->dismissConfirmation();
    scene.model->perform(MenuBarMenuCommand::quit);
    scene.render(canvas, "confirmation-quit");
  }
  {
    Scene scene;
    scene.signIn();
    scene.startUploading("Brand assets.zip");
    scene.completeUpload();
    scene.render(canvas, "popover-completed");
  }
  {
    Scene scene;
    scene.signIn();
    scene.startUploading("one-percent.bin");
    // A rate of 0 and 192,000 of 48,000,000 bytes give the calculating shot.
    scene.uploadWithFigures(0.004, 0);
    scene.render(canvas, "popover-uploading-calculating");
  }
}

/*
 * Supplies the view's dialogs as replaceable functions, so that callers such as the trainee's name
 * prompt depend on a ViewDialogs and not on Qt's dialogs. Each standard dialog runs inside
 * withoutGrab, which lends the keyboard to it until it closes.
 */
#include "app/ViewDialogs.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QWidget>

namespace tsr {

namespace {

// The view grabs the keyboard; a dialog needs it back while it is open.
template <class Dialog>
auto withoutGrab(QWidget* view, Dialog dialog) {
    // Noted before the release, so a view that held no grab does not gain one afterwards.
    const bool grabbed = QWidget::keyboardGrabber() == view;
    if (grabbed) view->releaseKeyboard();
    auto result = dialog();
    if (grabbed) view->grabKeyboard();
    return result;
}

}  // namespace

// The functions keep the bare view pointer, so the view must outlive them.
ViewDialogs ViewDialogs::standard(QWidget* view) {
    ViewDialogs d;
    d.getColour = [view](const QColor& initial) {
        return withoutGrab(view, [&] { return QColorDialog::getColor(initial, nullptr); });
    };
    d.getSaveFileName = [view](const QString& caption, const QString& dir, const QString& filter) {
        return withoutGrab(view, [&] { return QFileDialog::getSaveFileName(view, caption, dir, filter); });
    };
    d.getOpenFileName = [view](const QString& caption, const QString& dir, const QString& filter) {
        return withoutGrab(view, [&] { return QFileDialog::getOpenFileName(view, caption, dir, filter); });
    };
    d.getExistingDirectory = [view](const QString& caption, const QString& dir) {
        return withoutGrab(view, [&] {
            return QFileDialog::getExistingDirectory(
                view, caption, dir, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
        });
    };
    // Needs no keyboard hand-over: no dialog of the program opens.
    d.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    d.getText = [view](const QString& caption, const QString& label, const QString& initial) {
        return withoutGrab(view, [&] {
            bool ok = false;
            const QString text = QInputDialog::getText(view, caption, label, QLineEdit::Normal, initial, &ok);
            // askTrainee takes a null string as a cancel and an empty one as an unnamed trainee,
            // so the two must stay distinct.
            if (!ok) return QString();
            return text.isNull() ? QStringLiteral("") : text;  // an empty name given is not a cancel
        });
    };
    return d;
}

}  // namespace tsr

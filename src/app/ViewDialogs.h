#pragma once

#include <QColor>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace tsr {

/// The dialogs and the browser the view's slots open. The colour dialog opens on the colour it is given. A
/// cancelled dialog returns an invalid colour or an empty string. The defaults release the view's keyboard
/// grab while a dialog is open, so that it can be typed into.
struct ViewDialogs {
    std::function<QColor(const QColor& initial)> getColour;
    std::function<QString(const QString& caption, const QString& directory, const QString& filter)>
        getSaveFileName;
    std::function<QString(const QString& caption, const QString& directory, const QString& filter)>
        getOpenFileName;
    std::function<QString(const QString& caption, const QString& directory)> getExistingDirectory;
    std::function<bool(const QUrl& url)> openUrl;
    /// A line of text (the trainee's name), starting from `initial`; a null string when cancelled.
    std::function<QString(const QString& caption, const QString& label, const QString& initial)> getText;

    /// The standard Qt dialogs parented to `view` and QDesktopServices for the browser.
    static ViewDialogs standard(QWidget* view);
};

}  // namespace tsr

#pragma once

#include <QUrl>
#include <QWidget>

class QTextBrowser;

namespace tsr {

/// The help page inside the program, for when no browser can be started: a rich-text browser in a
/// window of its own beside the main window.
class HelpWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kTitle = "The Tessaroc Simulator — Help";

    /// Shows `page` (a local file); a page that cannot be read is named in the window instead.
    explicit HelpWindow(const QUrl& page, QWidget* owner = nullptr);

    QTextBrowser* browser() const { return browser_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTextBrowser* browser_ = nullptr;
};

/// The one help window of `owner` (made on first use, closed with it), shown and raised.
HelpWindow* showHelpWindow(const QUrl& page, QWidget* owner);

}  // namespace tsr

// File → Records…: the dialog over a real SQLite store, driven through its widgets.
#include "app/RecordsDialog.h"
#include "app/TraineeFeedback.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTest>

namespace tsr {
namespace {

using records::TraineeRecord;

// Fills a SQLite store in a temporary directory with four records, opens the records dialog over
// it, and checks what its table, filter, order box and buttons show. Each test gets a fresh store
// from SetUp, so the expected rows follow from the four add calls there. The dialog reads that
// store by reference and reports a chosen record through signals, which the tests catch with
// spies. A separate test checks how trainee names become file names, and main supplies the
// QApplication that the widgets need.
class RecordsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<records::RecordStore>(dir.path() + "/records.sqlite");
        ASSERT_TRUE(store->open().ok);
        html = dir.path() + "/report.html";
        QFile f(html);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><body><h1>Score 72</h1><p>Antrum opened</p></body></html>");
        f.close();
        add("Ben", 1, 55.0, 3, true);
        add("Ada", 2, 90.0, 0, false);
        add("Ada", 3, std::nullopt, 1, false);
        add("Cy", 4, 72.0, 5, false);
    }

    void add(const QString& who, int day, std::optional<double> score, int warnings, bool withReport) {
        TraineeRecord r;
        r.trainee = who;
        r.started = QDateTime(QDate(2026, 12, day), QTime(10, 0), Qt::UTC);
        r.durationS = 247.0;
        r.score = score;
        r.warnings = warnings;
        if (withReport) {
            r.reportHtmlPath = html;
            r.recordingPath = html;  // any regular file enables the button
        }
        ASSERT_TRUE(store->save(r).ok);
    }

    // Reads one column from top to bottom as displayed, so a comparison checks both the text and
    // the row order. Each cell must hold an item, because item() returns null for an unset one.
    static QStringList column(const RecordsDialog& d, int c) {
        QStringList out;
        for (int row = 0; row < d.table->rowCount(); ++row) out << d.table->item(row, c)->text();
        return out;
    }

    // Members are destroyed in reverse order, so the store goes before dir deletes the directory
    // that holds its database.
    QTemporaryDir dir;
    QString html;
    std::unique_ptr<records::RecordStore> store;
};

TEST_F(RecordsDialogTest, FiltersByTraineeAndSortsByDateOrScore) {
    RecordsDialog d(*store);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(column(d, 0), QStringList({"Cy", "Ada", "Ada", "Ben"}));  // newest first
    EXPECT_EQ(column(d, 3), QStringList({"72", "—", "90", "55"}));
    // 247 seconds is 4 * 60 + 7, hence 4:07.
    EXPECT_EQ(column(d, 2), QStringList({"4:07", "4:07", "4:07", "4:07"}));
    EXPECT_EQ(column(d, 4), QStringList({"5", "1", "0", "3"}));
    EXPECT_EQ(d.status->text(), "4 records");

    d.order->setCurrentIndex(2);  // highest score first; no score last
    EXPECT_EQ(column(d, 3), QStringList({"90", "72", "55", "—"}));
    d.order->setCurrentIndex(3);
    EXPECT_EQ(column(d, 3), QStringList({"55", "72", "90", "—"}));

    // Index 0 filters nothing and the three distinct names follow, so the two Ada records share
    // one entry.
    ASSERT_EQ(d.traineeFilter->count(), 4);
    EXPECT_EQ(d.traineeFilter->itemText(1), "Ada");
    d.traineeFilter->setCurrentIndex(1);
    EXPECT_EQ(column(d, 0), QStringList({"Ada", "Ada"}));
    EXPECT_EQ(d.status->text(), "2 records");
    d.order->setCurrentIndex(1);  // oldest first
    EXPECT_EQ(column(d, 3), QStringList({"90", "—"}));
    d.traineeFilter->setCurrentIndex(0);
    EXPECT_EQ(d.table->rowCount(), 4);
}

TEST_F(RecordsDialogTest, OpensTheReportAndAsksForTheReplayOfTheSelectedRecord) {
    RecordsDialog d(*store);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QSignalSpy report(&d, &RecordsDialog::reportRequested);
    QSignalSpy replay(&d, &RecordsDialog::replayRequested);
    EXPECT_FALSE(d.reportButton->isEnabled());  // nothing selected
    // Row numbers rely on the default newest-first order: Cy, from day 4, is row 0 and Ben, from
    // day 1, is row 3.
    d.table->selectRow(0);                      // Cy: no report file
    EXPECT_FALSE(d.reportButton->isEnabled());
    EXPECT_FALSE(d.replayButton->isEnabled());
    d.table->selectRow(3);  // Ben
    ASSERT_TRUE(d.reportButton->isEnabled());
    QTest::mouseClick(d.reportButton, Qt::LeftButton);
    QTest::mouseClick(d.replayButton, Qt::LeftButton);
    ASSERT_EQ(report.count(), 1);
    ASSERT_EQ(replay.count(), 1);
    EXPECT_EQ(report.at(0).at(0).value<TraineeRecord>().trainee, "Ben");

    QString error;
    // The call has to return while the report is still open, because the text browser is then
    // looked up among the dialog's descendants.
    ASSERT_TRUE(showReportDialog(html, &d, &error)) << error.toStdString();
    auto* browser = d.findChild<QTextBrowser*>("reportBrowser");
    ASSERT_NE(browser, nullptr);
    EXPECT_NE(browser->toPlainText().indexOf("Antrum opened"), -1);
    EXPECT_FALSE(showReportDialog(dir.path() + "/missing.html", &d, &error));
    EXPECT_NE(error.indexOf("missing.html is missing"), -1) << error.toStdString();
    EXPECT_FALSE(showReportDialog(dir.path(), &d, &error));  // a directory
}

TEST(TraineeFileName, OnlySafeCharactersReachThePath) {
    EXPECT_EQ(feedback::fileSafeName("Ada Lovelace"), "Ada_Lovelace");
    // Dots and slashes are dropped, while the inner space above becomes an underscore. A name with
    // nothing left falls back to a fixed word, and length is cut at 40.
    EXPECT_EQ(feedback::fileSafeName("../../etc/passwd"), "etcpasswd");
    EXPECT_EQ(feedback::fileSafeName("  "), "trainee");
    EXPECT_EQ(feedback::fileSafeName(QString(100, 'x')).size(), 40);
}

}  // namespace
}  // namespace tsr


int main(int argc, char** argv) {
    // Widgets can't be created without a QApplication, so it must exist before any test runs and
    // outlive them all.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The master–detail pane's view-model against a real database file in a temporary
// folder: what is open after each action and each reload, delete, the deletion mark,
// and listings that arrive late or for a pane that is gone.
#include "data/local_database.h"
#include "viewmodels/notice_service.h"
#include "viewmodels/records/desktop_master_detail_pane_view_model.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <memory>

using namespace velmora;
using Mode = DesktopMasterDetailPaneViewModel::Mode;

namespace
{

const QString residents = QStringLiteral("nk_thuong_tru");
// The column that holds the deletion mark, used as a key both for inserting rows and for reading
// the open record.
const QString mark = QStringLiteral("Lập hồ sơ xoá");

// Lets every listing still running finish and its continuation run on this thread.
void settle()
{
    // Worker threads have to be done first, as only then are their continuations queued for this
    // thread. The queue is run more than once because handling one event may post another.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

bool arrived(QSignalSpy& reloaded)
{
    // wait() notices only signals sent after it begins. A listing that has already arrived is
    // therefore looked up in the spy first, or the test would wait 20 seconds and fail.
    return !reloaded.isEmpty() || reloaded.wait(20000);
}

} // namespace

class TestMasterDetailPane : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<LocalDatabase> db_;
    QString idA_, idB_;

    // Returns a pane whose first listing is complete. The spy is connected before setTable because
    // that call starts the listing.
    std::unique_ptr<DesktopMasterDetailPaneViewModel> openPane(const QString& table = residents)
    {
        auto pane = std::make_unique<DesktopMasterDetailPaneViewModel>(db_.get());
        QSignalSpy reloaded(pane.get(), &DesktopMasterDetailPaneViewModel::reloaded);
        pane->setTitle(QStringLiteral("Thường trú"));
        pane->setTable(table);
        if (!arrived(reloaded))
            qFatal("the first listing did not arrive");
        return pane;
    }

    // Reloads and waits for the result. "keep" is the id the pane should have open afterwards, and
    // an empty one asks for a plain reload.
    static void reloadAndWait(DesktopMasterDetailPaneViewModel& pane, const QString& keep = {})
    {
        QSignalSpy reloaded(&pane, &DesktopMasterDetailPaneViewModel::reloaded);
        pane._reload(keep);
        QVERIFY(arrived(reloaded));
    }

private slots:
    // Runs before each test function and each data row, so all of them start with a new database
    // holding exactly two records.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        db_ = std::make_unique<LocalDatabase>(dir_->filePath(QStringLiteral("velmora.db")));
        // The first record's mark holds only spaces and the second's is "X".
        idA_ =
            db_->insertRow(residents, {{QStringLiteral("Họ Tên"), QStringLiteral("Nguyễn Văn An")},
                                       {mark, QStringLiteral("   ")}});
        idB_ =
            db_->insertRow(residents, {{QStringLiteral("Họ Tên"), QStringLiteral("Trần Thị Bình")},
                                       {mark, QStringLiteral("X")}});
        // The notice is shared by the process. Hiding it here lets a test treat a shown notice as
        // its own.
        NoticeService::instance().hide();
    }

    void cleanup()
    {
        // The order matters: running listings still use the database, and the database file lies
        // in the temporary folder. So wait first, then close, then delete the folder.
        settle();
        db_.reset();
        dir_.reset();
    }

    void firstListingFillsTheHeader()
    {
        auto pane = openPane();
        QCOMPARE(pane->headerText(), QStringLiteral("Thường trú (2)"));
        QCOMPARE(pane->rows()->count(), 2);
        QVERIFY(!pane->isLoading());
        // A listing opens no record by itself.
        QCOMPARE(pane->mode(), Mode::Empty);
        QVERIFY(pane->showExcelMenu());
        QVERIFY(pane->showLapHoSoXoa());
    }

    void modeTransitions_data()
    {
        // The actions are carried out from left to right. The letters A and B in the expected key
        // stand for ids that exist only once init has run.
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("key");

        QTest::newRow("a row chosen") << QStringList{"select A"} << "view"
                                      << "view-A";
        QTest::newRow("another row") << QStringList{"select A", "select B"} << "view"
                                     << "view-B";
        QTest::newRow("edit") << QStringList{"select A", "edit"} << "edit"
                              << "edit-A";
        // Going back takes one step at a time: from the form to the details here, and from the
        // details to nothing in the next row.
        QTest::newRow("edit, escape") << QStringList{"select A", "edit", "back"} << "view"
                                      << "view-A";
        QTest::newRow("view, escape") << QStringList{"select A", "back"} << "empty"
                                      << "";
        // Adding replaces the open record, and the key no longer mentions it.
        QTest::newRow("add") << QStringList{"select A", "add"} << "add"
                             << "add";
        QTest::newRow("add, cancel") << QStringList{"add", "back"} << "empty"
                                     << "";
        // Without an open record there is nothing to edit, so the request is ignored.
        QTest::newRow("edit with nothing open") << QStringList{"edit"} << "empty"
                                                << "";
        // An id that cannot be found still switches to the view mode, with a key of its own, and
        // does not fall back to the empty pane.
        QTest::newRow("unknown record") << QStringList{"select missing"} << "view"
                                        << "not-found";
    }

    void modeTransitions()
    {
        QFETCH(QStringList, actions);
        QFETCH(QString, mode);
        QFETCH(QString, key);
        auto pane = openPane();
        // A word that matches no branch does nothing, so new rows in the table must use exactly
        // these words.
        for (const QString& action : actions) {
            if (action == "select A")
                pane->_selectRow(idA_);
            else if (action == "select B")
                pane->_selectRow(idB_);
            else if (action == "select missing")
                pane->_selectRow(QStringLiteral("khong-co"));
            else if (action == "edit")
                pane->_startEdit();
            else if (action == "add")
                pane->_startAdd();
            else if (action == "back")
                pane->_back();
        }
        QCOMPARE(pane->modeName(), mode);
        // Puts the real ids in place of the letters: "view-A" becomes "view-" followed by the
        // first record's id. "add" and "not-found" contain neither pattern and stay as they are.
        key.replace(QStringLiteral("-A"), QStringLiteral("-") + idA_)
            .replace(QStringLiteral("-B"), QStringLiteral("-") + idB_);
        QCOMPARE(pane->rightKey(), key);
    }

    void selectedRecordCarriesEveryColumn()
    {
        auto pane = openPane();
        pane->_selectRow(idB_);
        const QVariantMap record = pane->selectedRecord();
        // The id is found under "_id", and the bookkeeping columns come along with the data
        // columns.
        QCOMPARE(record.value("_id").toString(), idB_);
        QCOMPARE(record.value("Họ Tên").toString(), QStringLiteral("Trần Thị Bình"));
        QVERIFY(record.contains("created_at"));
        QCOMPARE(record.value("is_deleted").toInt(), 0);
    }

    void reloadRules_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("mode");
        // "new" stands for the id inserted during the test, "A" for the first record, and an empty
        // text for no selection.
        QTest::addColumn<QString>("selected");

        QTest::newRow("a new record saved opens") << "add, saved"
                                                  << "view"
                                                  << "new";
        QTest::newRow("an edit saved opens the details") << "edit, saved"
                                                         << "view"
                                                         << "A";
        QTest::newRow("a vanished record closes") << "view, A deleted elsewhere"
                                                  << "empty"
                                                  << "";
        QTest::newRow("an open form stays") << "edit, plain reload"
                                            << "edit"
                                            << "A";
        QTest::newRow("an open new form stays") << "add, plain reload"
                                                << "add"
                                                << "";
        QTest::newRow("a kept id that is gone changes nothing") << "view, keep a deleted id"
                                                                << "view"
                                                                << "A";
    }

    void reloadRules()
    {
        QFETCH(QString, situation);
        QFETCH(QString, mode);
        QFETCH(QString, selected);
        auto pane = openPane();
        // Stays empty in the situations that model a plain reload.
        QString keep;
        QString newId;
        if (situation == "add, saved") {
            pane->_startAdd();
            // Writes to the database directly, doing what saving the form would do, and then
            // passes the new id to the reload.
            newId = db_->insertRow(residents, {{"Họ Tên", "Lê Văn Cường"}});
            keep = newId;
        } else if (situation == "edit, saved") {
            pane->_selectRow(idA_);
            pane->_startEdit();
            db_->updateRow(residents, idA_, {{"Họ Tên", "Nguyễn Văn Ân"}});
            keep = idA_;
        } else if (situation == "view, A deleted elsewhere") {
            pane->_selectRow(idA_);
            // The pane is not told about this. It can find out only from the reload.
            db_->softDeleteRow(residents, idA_);
        } else if (situation == "edit, plain reload") {
            pane->_selectRow(idA_);
            pane->_startEdit();
        } else if (situation == "add, plain reload") {
            pane->_startAdd();
        } else if (situation == "view, keep a deleted id") {
            pane->_selectRow(idA_);
            // Record B is deleted and then asked for while A is open. The request cannot be met,
            // so A must stay open.
            db_->softDeleteRow(residents, idB_);
            keep = idB_;
        }
        reloadAndWait(*pane, keep);

        QCOMPARE(pane->modeName(), mode);
        const QString expected = selected == "new" ? newId : selected == "A" ? idA_ : QString();
        QCOMPARE(pane->selectedId(), expected);
        // The record counts as found exactly when one is expected to be open, which also covers
        // the new form with no id.
        QCOMPARE(pane->selectedFound(), !expected.isEmpty());
    }

    void reloadRefreshesTheOpenRecord()
    {
        auto pane = openPane();
        pane->_selectRow(idA_);
        // The change happens outside the pane, so the reload has to fetch the open record again
        // and not just the rows of the list.
        db_->updateRow(residents, idA_, {{"Họ Tên", "Nguyễn Văn Ân"}});
        reloadAndWait(*pane);
        QCOMPARE(pane->selectedRecord().value("Họ Tên").toString(),
                 QStringLiteral("Nguyễn Văn Ân"));
    }

    void deleteSoftDeletesAndCloses()
    {
        auto pane = openPane();
        pane->_selectRow(idA_);
        // Connected before the deletion, which starts a reload of its own.
        QSignalSpy reloaded(pane.get(), &DesktopMasterDetailPaneViewModel::reloaded);
        pane->_delete();
        // The pane closes at once, before the new listing arrives, so the deleted record is not
        // left on show while loading.
        QCOMPARE(pane->mode(), Mode::Empty);
        QCOMPARE(pane->selectedId(), QString());
        QVERIFY(pane->isLoading());
        QVERIFY(arrived(reloaded));
        QCOMPARE(pane->rows()->count(), 1);
        QCOMPARE(pane->headerText(), QStringLiteral("Thường trú (1)"));
        // The record is gone from the list but still stored, with is_deleted set to 1.
        const auto stored = db_->getRow(residents, idA_);
        QVERIFY(stored);
        QCOMPARE(stored->value("is_deleted").toInt(), 1);
    }

    void toggleLapHoSoXoa_data()
    {
        // A QVariant and not a string, so that the last row can pass a null value.
        QTest::addColumn<QVariant>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("spaces count as unmarked") << QVariant(QStringLiteral("  ")) << "X";
        QTest::newRow("marked") << QVariant(QStringLiteral("X")) << "";
        // Spaces around the mark and its letter case do not matter: " x " counts as marked, so
        // toggling clears it to an empty text.
        QTest::newRow("marked with spaces") << QVariant(QStringLiteral(" x ")) << "";
        QTest::newRow("missing") << QVariant() << "X";
    }

    void toggleLapHoSoXoa()
    {
        QFETCH(QVariant, before);
        QFETCH(QString, after);
        // Inserted before the pane opens, so the first listing already includes it.
        const QString id = db_->insertRow(residents, {{"Họ Tên", "Phạm Thu Hà"}, {mark, before}});
        auto pane = openPane();
        pane->_selectRow(id);
        QSignalSpy reloaded(pane.get(), &DesktopMasterDetailPaneViewModel::reloaded);
        pane->_toggleLapHoSoXoa();
        QVERIFY(arrived(reloaded));
        // Checks the stored value first and the open record afterwards, as the two could differ if
        // the pane were not refreshed.
        QCOMPARE(db_->getRow(residents, id)->text(mark), after);
        // The record stays open, showing the new value.
        QCOMPARE(pane->mode(), Mode::View);
        QCOMPARE(pane->selectedRecord().value(mark).toString(), after);
    }

    void newerReloadWins()
    {
        auto pane = openPane();
        QSignalSpy reloaded(pane.get(), &DesktopMasterDetailPaneViewModel::reloaded);
        // The event loop does not run between the two reloads, so the first result cannot be
        // delivered before the second request replaces it.
        pane->_reload();
        const QString newId = db_->insertRow(residents, {{"Họ Tên", "Võ Minh Phong"}});
        pane->_reload(newId);
        settle();
        // Only the newer listing reports. It has three rows, the two from init and the new one,
        // and it opens the id it was given.
        QCOMPARE(reloaded.count(), 1);
        QCOMPARE(pane->rows()->count(), 3);
        QCOMPARE(pane->selectedId(), newId);
        QVERIFY(!pane->isLoading());
    }

    void listingForADestroyedPaneTouchesNothing()
    {
        // A table that does not exist: had the listing's continuation run, it would show
        // its error.
        auto pane = std::make_unique<DesktopMasterDetailPaneViewModel>(db_.get());
        pane->setTable(QStringLiteral("khong_co_bang"));
        // The pane is destroyed right after the listing starts, so the listing ends with no pane
        // to report to.
        pane.reset();
        settle();
        QVERIFY(!NoticeService::instance().isShown());
    }

    void listingErrorIsShown()
    {
        // Built directly, because openPane stops the whole run when no listing arrives.
        DesktopMasterDetailPaneViewModel pane(db_.get());
        pane.setTable(QStringLiteral("khong_co_bang"));
        QTRY_VERIFY_WITH_TIMEOUT(NoticeService::instance().isShown(), 20000);
        QVERIFY(NoticeService::instance().text().startsWith(QStringLiteral("Lỗi: ")));
        // The message names the table, so the cause reported by the database reaches the user.
        QVERIFY(NoticeService::instance().text().contains(QStringLiteral("khong_co_bang")));
        QVERIFY(!pane.isLoading());
    }

    void changeOfTableResets()
    {
        // This table spells its name column "Họ tên", with a small t, unlike the table used by the
        // other tests.
        db_->insertRow(QStringLiteral("nk_tam_tru"), {{"Họ tên", "Đặng Thị Lan"}});
        auto pane = openPane();
        pane->_selectRow(idA_);
        pane->_startEdit();
        QSignalSpy reloaded(pane.get(), &DesktopMasterDetailPaneViewModel::reloaded);
        // Switches the table while a form is open. The form and the selection belong to a record
        // of the old table, so both are dropped before the new rows arrive.
        pane->setTable(QStringLiteral("nk_tam_tru"));
        QCOMPARE(pane->mode(), Mode::Empty);
        QCOMPARE(pane->selectedId(), QString());
        QVERIFY(pane->isLoading());
        QVERIFY(arrived(reloaded));
        QCOMPARE(pane->rows()->count(), 1);
        QCOMPARE(pane->rows()->table(), QStringLiteral("nk_tam_tru"));
        // The action for the deletion mark was offered for the first table and is not offered for
        // this one.
        QVERIFY(!pane->showLapHoSoXoa());
    }

    void excelMenuOnlyForRecordTables_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("shown");
        QTest::newRow("co_so") << "co_so" << true;
        QTest::newRow("doi_tuong") << "doi_tuong" << true;
        QTest::newRow("nk_khai_bao") << "nk_khai_bao" << true;
        QTest::newRow("nt_rooms") << "nt_rooms" << false;
    }

    void excelMenuOnlyForRecordTables()
    {
        QFETCH(QString, table);
        QFETCH(bool, shown);
        // These tables hold no rows in this test, and an empty listing still has to arrive for
        // openPane to return.
        auto pane = openPane(table);
        QCOMPARE(pane->showExcelMenu(), shown);
    }
};

// The pane is tested without a display. A core application supplies the event loop that delivers
// the listings.
QTEST_GUILESS_MAIN(TestMasterDetailPane)
#include "tst_master_detail_pane.moc"

#pragma once

// Shared by the resource view and device node tests: the main window with its
// docks, answers for message boxes, and small library and audio helpers.

#include "app/smainwindow.h"
#include "library/sdatabasemanager.h"
#include "views/sresourceview.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QSqlQuery>
#include <QSqlRecord>
#include "dialogscript.h"
#include "testenv.h"

#include <QTimer>
#include <QtTest>

namespace ResourceFixture {

// A main window with its docks, as at start-up; shown so that docks count as visible.
inline SMainWindow* startWindow()
{
    auto* window = new SMainWindow;
    window->initialize();
    // Shown and painted: from then on polls look for the pedal.
    if (!QTest::qWaitFor([window] { return window->isVisible() && window->startupFinished(); },
                         TestEnv::settleTimeoutMs))
        qWarning("the main window did not show");
    return window;
}

inline void closeWindow(QPointer<SMainWindow>& window)
{
    if (!window)
        return;
    window->close();
    delete window.data();
}

inline QVariant scalar(const QString& sql)
{
    QSqlQuery query(SDatabaseManager::database());
    if (!query.exec(sql) || !query.next())
        return QVariant();
    return query.value(0);
}

inline int count(const QString& where)
{
    return scalar(QStringLiteral("SELECT count(*) FROM loops WHERE ") + where).toInt();
}

inline QList<QSqlRecord> rows(const QString& sql)
{
    QList<QSqlRecord> result;
    QSqlQuery query(SDatabaseManager::database());
    if (query.exec(sql)) {
        while (query.next())
            result << query.record();
    }
    return result;
}

// Makes a LoopList through the resource view (200 empty slots) and leaves rename mode.
inline SLoopList* addLoopList(const QString& name)
{
    SResourceView* view = SResourceView::instance();
    const int before = view->loopLists().size();
    view->onClickedAddLoopList();
    if (view->loopLists().size() != before + 1)
        return nullptr;
    SLoopList* list = view->currentLoopList();
    list->lineEdit()->setText(name);
    list->onReturnPressed();
    return list;
}

// Fills one LoopList slot with a loop.
inline bool fillSlot(int loopListId, int slot, const QString& name, const QString& file)
{
    return SDatabaseManager::execute(
        QStringLiteral("UPDATE loops SET isvalid='true', Name=%1, filepath=%2, Length='00:01.000', Rating=3, "
                       "Genre='Rock', Artist='Ann', StopMode='FadeOut', RhythmType='OFF-Silent', bpMeasure=4, "
                       "bpMinute=120, isReversed='false', isLoop='true', settingsVersion=1, audioVersion=1 "
                       "WHERE looplistid=%3 AND \"Loop #\"=%4")
            .arg(SDatabaseManager::quote(name), SDatabaseManager::quote(file))
            .arg(loopListId)
            .arg(slot));
}

} // namespace ResourceFixture

/*
 * Defines main() for the test programs: each prepares the sandbox, builds Qt's application object
 * and then the test object, and runs it through QTest::qExec. prepare_sandbox must come first
 * because it wipes and recreates the HOME and XDG folders that the application and the test object
 * read from their start. The widget variant also sets Qt::AA_Use96Dpi, which keeps font and size
 * metrics the same whatever the display reports.
 */
#pragma once

#include "sandbox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QtTest>

// Like QTEST_MAIN / QTEST_GUILESS_MAIN, with the sandbox prepared before the
// application object exists.
#define SORVEX_TEST_MAIN(TestObject)                                                               \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        sorvex_test::prepare_sandbox();                                                            \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// Same order of steps with a QCoreApplication and no DPI attribute, for test objects that create
// no widgets.
#define SORVEX_TEST_GUILESS_MAIN(TestObject)                                                       \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        sorvex_test::prepare_sandbox();                                                            \
        QCoreApplication app(argc, argv);                                                          \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

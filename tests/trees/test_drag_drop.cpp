#include "test_main.h"
class test_drag_drop : public QObject { Q_OBJECT };
SORVEX_TEST_MAIN(test_drag_drop)
#include "test_drag_drop.moc"

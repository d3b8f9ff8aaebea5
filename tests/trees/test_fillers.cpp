#include "test_main.h"
class test_fillers : public QObject { Q_OBJECT };
SORVEX_TEST_MAIN(test_fillers)
#include "test_fillers.moc"

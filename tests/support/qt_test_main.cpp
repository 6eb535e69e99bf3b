#include "support/qt_test_main.h"

#include "protocols/taxode.h"

#include <clocale>

WindowTestSetup::WindowTestSetup(int& argc, char** argv) : m_application(argc, argv) {
    QApplication::setOrganizationName(QStringLiteral("Orvendel"));
    QApplication::setApplicationName(QStringLiteral("Tracelet"));
    // QApplication takes the machine's locale; the expected texts use the C locale's digits.
    std::setlocale(LC_ALL, "C");
    m_ready = m_environment.isValid() && loadTaxodes();
}

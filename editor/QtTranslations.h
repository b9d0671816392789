#pragma once
// Qt's own texts (file and colour dialogs, print preview, standard buttons)
// in Russian, from the translations installed with Qt.
class QCoreApplication;

namespace orv {

// Installs Qt's Russian translations into the application; false when they
// are not installed (Qt then speaks English).
bool LoadQtTranslations(QCoreApplication& app);

}  // namespace orv

#include "ui/qt/MessageBox.h"

#include "ui/qt/Application.h"
#include "ui/qt/Centring.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

namespace morvel {
namespace {

// Centred on the work area of the screen that shows the active window, or of the main screen.
class CentredBox : public QMessageBox
{
  public:
    using QMessageBox::QMessageBox;

  protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event); // takes its final size here
        QWidget* active = QApplication::activeWindow();
        CentreOnWorkArea(*this,
                         active && active != this ? active->screen() : QGuiApplication::primaryScreen());
    }
};

void ShowBox(QMessageBox::Icon icon, const QString& text)
{
    if (!Application::Instance().BoxesCanBeAnswered)
        return;
    CentredBox box(icon, Application::Instance().Title, text, QMessageBox::NoButton,
                   QApplication::activeWindow());
    QPushButton* ok = box.addButton("OK", QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void ShowMessageBox(const QString& text)
{
    ShowBox(QMessageBox::NoIcon, text);
}

void ShowErrorBox(const QString& text)
{
    ShowBox(QMessageBox::Critical, text);
}

} // namespace morvel

// SPDX-License-Identifier: MIT
// A bare tray program: shows an icon, fetches one URL, then idles until it is ended.
// With --window it also shows a plain window with the kinds of controls the client's main
// window has (tabs, a list of status lines, text boxes, check boxes, buttons), so that
// what a window on screen costs by itself can be told from what the client adds.
// tools/bench/run.sh measures it the same way as the client and prints the ratios.
//   tarvio_tray_reference [--window] <url>

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QPushButton>
#include <QStandardItemModel>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// About the size of the client's window, with as many lines as its first check writes.
std::unique_ptr<QWidget> PlainWindow()
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Bare window"));
    auto *layout = new QVBoxLayout(window.get());
    layout->addWidget(new QLabel(QStringLiteral("Current IP: 203.0.113.7")));

    auto *lines = new QStandardItemModel(window.get());
    for (int i = 0; i < 12; ++i)
        lines->appendRow(new QStandardItem(
            QStringLiteral("12/16/2026 10:04:28 PM : Status line %1 of the first check.").arg(i)));
    auto *status = new QTreeView;
    status->setHeaderHidden(true);
    status->setRootIsDecorated(false);
    status->setModel(lines);

    auto *settings = new QWidget;
    auto *form = new QFormLayout(settings);
    form->addRow(QStringLiteral("User name"), new QLineEdit);
    auto *password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password"), password);
    form->addRow(new QCheckBox(QStringLiteral("Behind a firewall")));
    form->addRow(new QPushButton(QStringLiteral("Get Domain List")));

    auto *tabs = new QTabWidget;
    tabs->addTab(status, QStringLiteral("Status"));
    tabs->addTab(settings, QStringLiteral("Settings"));
    layout->addWidget(tabs);

    auto *buttons = new QHBoxLayout;
    for (const char *caption : {"Check IP", "Update", "Hide", "Shutdown"})
        buttons->addWidget(new QPushButton(QString::fromLatin1(caption)));
    layout->addLayout(buttons);
    window->resize(460, 397);
    return window;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const bool withWindow = argc == 3 && std::strcmp(argv[1], "--window") == 0;
    if (argc != 2 && !withWindow) {
        std::fprintf(stderr, "usage: tarvio_tray_reference [--window] <url>\n");
        return 2;
    }
    QPixmap picture(16, 16);
    picture.fill(Qt::darkGreen);
    QSystemTrayIcon tray{QIcon(picture)};
    tray.show();
    std::unique_ptr<QWidget> window;
    if (withWindow) {
        window = PlainWindow();
        window->show();
    }

    QNetworkAccessManager network;
    QNetworkReply *reply =
        network.get(QNetworkRequest(QUrl(QString::fromLocal8Bit(argv[argc - 1]))));
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    return app.exec();
}

// SPDX-License-Identifier: MIT
// A bare tray program: shows an icon, fetches one URL, then idles until it is ended.
// tools/bench/run.sh measures it the same way as the client and prints the ratios.
//   tarvio_tray_reference <url>

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QUrl>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc < 2) {
        std::fprintf(stderr, "usage: tarvio_tray_reference <url>\n");
        return 2;
    }
    QPixmap picture(16, 16);
    picture.fill(Qt::darkGreen);
    QSystemTrayIcon tray{QIcon(picture)};
    tray.show();

    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(QString::fromLocal8Bit(argv[1]))));
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    return app.exec();
}

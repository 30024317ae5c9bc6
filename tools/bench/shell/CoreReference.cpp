// SPDX-License-Identifier: MIT
// A bare program without a window: the least a client without one does on the libraries
// the client uses. It fetches one URL with libcurl, listens on a local socket and connects
// to the system bus, then idles until it is ended. tools/bench/program.sh measures it
// beside the client without a window, the same way, to tell what the client adds to what
// these libraries cost by themselves.
//   tarvio_core_reference <url>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QLocalServer>
#include <cstdio>
#include <curl/curl.h>

// As in the client: GnuTLS, which libcurl loads, skips its own start when the program
// defines this name, so that both pay the same for it.
extern "C" __attribute__((visibility("default"))) int _gnutls_global_init_skip()
{
    return 1;
}

namespace {

size_t Discard(char * /*data*/, size_t size, size_t count, void * /*context*/)
{
    return size * count;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarvio_core_reference <url>\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *transfer = curl_easy_init();
    curl_easy_setopt(transfer, CURLOPT_URL, argv[1]);
    curl_easy_setopt(transfer, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_perform(transfer);

    QLocalServer control;
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath());
    control.listen(QStringLiteral("%1/tarvio-core-reference-%2")
                       .arg(folder)
                       .arg(QCoreApplication::applicationPid()));
    const QDBusConnection bus = QDBusConnection::systemBus();
    const int exitCode = QCoreApplication::exec();
    curl_easy_cleanup(transfer);
    return exitCode;
}

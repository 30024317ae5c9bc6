// SPDX-License-Identifier: MIT
// Run: tarvio_provider_bench. bytes_per_second is the load speed in bytes of the page as
// downloaded (UTF-8); items_per_second counts tags (or lines). Equal rates at 1 MB and
// 10 MB, and at 10,000 and 100,000 tags, show that reading is linear in the input's size.
#include "cHTMLDocument.h"
#include "cTarvio.h"

#include <benchmark/benchmark.h>

namespace {

// A page of ordinary markup: head, paragraphs, links, a table and a script now and then.
QString mixedPage(qsizetype bytes)
{
    QString page = QStringLiteral("<html><head><title>Domains</title>"
                                  "<style>td { color: red }</style></head><body>\n");
    int i = 0;
    while (page.size() < bytes) {
        page += QStringLiteral("<p class=\"row\">Host number %1 &amp; friends&nbsp;here</p>\n"
                               "<a href=\"http://h%1.example/x?y=1\" title='t'>link %1</a><br>\n"
                               "<table><tr><td>a%1</td><td>b</td></tr></table>\n")
                    .arg(i);
        if (i % 20 == 0)
            page += QStringLiteral("<script>if (a < b && c > d) { x = \"</p>\"; }</script>\n");
        ++i;
    }
    return page + QStringLiteral("</body></html>");
}

QString tagPage(int tags)
{
    QString page;
    for (int i = 0; i < tags / 2; ++i)
        page += QStringLiteral("<td id=c%1>x</td>").arg(i);
    return page;
}

void loadPage(benchmark::State &state, const QString &page)
{
    cHTMLDocument doc;
    for (auto _ : state) {
        doc.LoadHTML(page);
        benchmark::DoNotOptimize(doc.TagCount());
    }
    state.SetBytesProcessed(state.iterations() * page.toUtf8().size());
    state.SetItemsProcessed(state.iterations() * doc.TagCount());
    state.counters["tags"] = doc.TagCount();
}

void LoadMixedPage(benchmark::State &state)
{
    loadPage(state, mixedPage(state.range(0) << 20));
}
BENCHMARK(LoadMixedPage)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

void LoadTagPage(benchmark::State &state)
{
    loadPage(state, tagPage(static_cast<int>(state.range(0))));
}
BENCHMARK(LoadTagPage)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One script element whose content holds many "<": the content scan must not start over.
void LoadLongScript(benchmark::State &state)
{
    QString page = QStringLiteral("<script>");
    for (int i = 0; i < state.range(0); ++i)
        page += QStringLiteral("if (i<n) i++;\n");
    page += QStringLiteral("</script>");
    loadPage(state, page);
}
BENCHMARK(LoadLongScript)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void TableText(benchmark::State &state)
{
    QString page = QStringLiteral("<table>");
    for (int i = 0; i < state.range(0); ++i)
        page += QStringLiteral("<tr><td>a\r\n%1</td><td>b</td></tr>").arg(i);
    page += QStringLiteral("</table>");
    cHTMLDocument doc;
    doc.LoadHTML(page);
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.TagText(0, true));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(TableText)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void ProcessDomainList(benchmark::State &state)
{
    QString body;
    for (int i = 0; i < state.range(0); ++i)
        body +=
            QStringLiteral("h%1.example|192.0.2.%2|http://p.example/u?h=%1\n").arg(i).arg(i % 256);
    cTarvio reader;
    qint64 found = 0;
    QObject::connect(&reader, &cTarvio::DomainFound, [&] { ++found; });
    for (auto _ : state)
        reader.Process(body);
    benchmark::DoNotOptimize(found);
    state.SetBytesProcessed(state.iterations() * body.toUtf8().size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ProcessDomainList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

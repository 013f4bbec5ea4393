// Speed of the printed documents, in process: the A4 sheet of QR labels and the thermal sticker.
//   orva-bench-labels [RUNS]      (default 15)
// Prints the median time of each document over the runs, and ratios against a reference measured in the same
// run: a one-label sheet (the fixed cost of a PDF: fonts, surface, document structure).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "documents/label_sheet.h"
#include "documents/sticker.h"
#include "records/boutique.h"
#include "records/component.h"
#include "records/repair.h"

namespace {

double median_ms(int runs, const std::function<std::size_t()>& work, std::size_t& bytes)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        bytes = work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::vector<records::Component> stock_items(int count)
{
    std::vector<records::Component> items;
    for (int i = 0; i < count; ++i) {
        records::Component item;
        item.reference = "CMP-" + std::to_string(100000 + i);
        item.name = "Ecran OLED Samsung Galaxy A" + std::to_string(i % 90);
        item.unit_price = 1500.0 * (i % 40 + 1);
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::vector<records::Component> distinct = stock_items(320);
    const std::vector<records::Component> batch = stock_items(10);
    const std::vector<records::Component> one = stock_items(1);
    records::Boutique shop;
    shop.nom = "Répar'Express Cocody";
    shop.telephone = "0707070707";
    records::Repair repair;
    repair.reference = "ORV-7Q2X";
    repair.portal_token = "k3Jd9QpXw2";

    std::size_t bytes = 0;
    documents::label_sheet::build_label_sheet(one);  // Loads the fonts once, outside the measures.
    const double reference = median_ms(runs, [&] { return documents::label_sheet::build_label_sheet(one).size(); }, bytes);
    std::printf("reference: 1-label sheet                    %8.2f ms  (%zu bytes)\n", reference, bytes);
    const double sheet = median_ms(runs, [&] { return documents::label_sheet::build_label_sheet(distinct).size(); }, bytes);
    std::printf("320 labels, 320 items (10 pages)           %8.2f ms  (%zu bytes)  x%.1f reference  goal < 300 ms\n",
        sheet, bytes, sheet / reference);
    const double copies =
        median_ms(runs, [&] { return documents::label_sheet::build_label_sheet(batch, 32).size(); }, bytes);
    std::printf("320 labels, 10 items x 32 copies           %8.2f ms  (%zu bytes)  x%.1f reference\n", copies, bytes,
        copies / reference);
    for (const char* model : {"tracabilite", "mentions", "scelle"}) {
        const double sticker = median_ms(runs, [&] {
            return documents::sticker::construire(model, repair, &shop, "http://192.168.1.20:8765").size();
        }, bytes);
        std::printf("sticker %-12s                        %8.2f ms  (%zu bytes)  x%.1f reference\n", model, sticker,
            bytes, sticker / reference);
    }
    return 0;
}

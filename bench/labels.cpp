// Speed of the printed documents, in process: the A4 sheet of QR labels and the thermal sticker.
//   orva-bench-labels [RUNS]      (default 15)
// Prints the median wall-clock and processor times of each document over the runs, and the ratio of processor
// times against a reference measured in the same run: a one-label sheet (the fixed cost of a PDF: fonts, surface,
// document structure).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "documents/label_sheet.h"
#include "documents/sticker.h"
#include "records/boutique.h"
#include "records/component.h"
#include "records/repair.h"
#include "timing.h"

namespace {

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
    const Timing reference = median_ms(runs, [&] { return documents::label_sheet::build_label_sheet(one).size(); }, bytes);
    print("reference: 1-label sheet", reference, bytes, reference);
    const Timing sheet = median_ms(runs, [&] { return documents::label_sheet::build_label_sheet(distinct).size(); }, bytes);
    print("320 labels, 320 items (10 pages)", sheet, bytes, reference, "goal < 300 ms");
    const Timing copies = median_ms(runs, [&] { return documents::label_sheet::build_label_sheet(batch, 32).size(); }, bytes);
    print("320 labels, 10 items x 32 copies", copies, bytes, reference);
    for (const char* model : {"tracabilite", "mentions", "scelle"}) {
        const Timing sticker = median_ms(runs, [&] {
            return documents::sticker::construire(model, repair, &shop, "http://192.168.1.20:8765").size();
        }, bytes);
        print((std::string("sticker ") + model).c_str(), sticker, bytes, reference);
    }
    return 0;
}

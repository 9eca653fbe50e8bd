// The foods whose eating feeds hunger, group by group. A group applies only
// when the packages it names are present; within the list a later row for
// the same item wins.
#include <set>

#include "games/tolvane_game/mods/hud/hud.h"

namespace tolvane {

namespace {

// Builds, once, an ordered list of food groups, each with the packages it needs, a flag and its
// rows, and derives from it the list of packages mentioned. A row is an item name and its hunger
// value, optionally followed by a second item name and two optional numbers. This helper writes
// the common two-value rows, putting the prefix before each name; rows with more values are
// spelled out in full. Order carries meaning, because several items are listed more than once with
// different values.
std::vector<FoodRow> plain(const std::string& prefix, std::initializer_list<std::pair<const char*, int>> rows) {
    std::vector<FoodRow> out;
    for (const auto& [item, hunger] : rows) out.push_back({prefix + item, hunger});
    return out;
}

// Move groups with care, since an item's last applicable row decides its value. "farming:bread" is
// 4 in the second group and 6 in a later one, so 6 stands where both apply. The flag in second
// place is true only for three later farming groups.
std::vector<FoodGroup> build() {
    std::vector<FoodGroup> g;
    // An empty package list puts no condition on the group, so the apple is not tied to any
    // package.
    g.push_back({{}, false, {{"default:apple", 2}}});
    g.push_back({{"farming"}, false, {{"farming:bread", 4}}});
    // The prefix includes the colon: "mobs:" and "meat" become "mobs:meat" with hunger 6.
    g.push_back({{"mobs"}, false, plain("mobs:", {{"meat", 6}, {"meat_raw", 3}, {"rat_cooked", 5}})});
    g.push_back({{"moretrees"}, false,
                 plain("moretrees:", {{"coconut_milk", 1}, {"raw_coconut", 2}, {"acorn_muffin", 3},
                                      {"spruce_nuts", 1}, {"pine_nuts", 1}, {"fir_nuts", 1}})});
    g.push_back({{"dwarves"}, false,
                 plain("dwarves:", {{"beer", 2}, {"apple_cider", 1}, {"midus", 2}, {"tequila", 2},
                                    {"tequila_with_lime", 2}, {"sake", 2}})});
    {
        // Built as a named group because its rows come in two forms: plain supplies the two-value
        // ones, and the longer ones are appended below.
        FoodGroup a{{"animalmaterials"}, false,
                    plain("animalmaterials:", {{"milk", 2}, {"meat_raw", 3}, {"meat_pork", 3}, {"meat_beef", 3},
                                               {"meat_chicken", 3}, {"meat_lamb", 3}, {"meat_venison", 3}})};
        // The empty string fills the place of the second item name so that the fourth value can be
        // given. This row and the next share hunger 3 and differ only in that value, 3 against 5.
        a.rows.push_back({"animalmaterials:meat_undead", 3, "", 3});
        a.rows.push_back({"animalmaterials:meat_toxic", 3, "", 5});
        for (auto& r : plain("animalmaterials:", {{"meat_ostrich", 3}, {"fish_bluewhite", 2}, {"fish_clownfish", 2}}))
            a.rows.push_back(r);
        g.push_back(std::move(a));
    }
    g.push_back({{"fishing"}, false,
                 plain("fishing:", {{"fish_raw", 2}, {"fish_cooked", 5}, {"sushi", 6}, {"shark", 4},
                                    {"shark_cooked", 8}, {"pike", 4}, {"pike_cooked", 8}})});
    g.push_back({{"glooptest"}, false, {{"glooptest:kalite_lump", 1}}});
    // "bushes:strawberry" is 2 here and 1 in the classic group that follows, so with both packages
    // present the classic value holds.
    g.push_back({{"bushes"}, false,
                 plain("bushes:", {{"sugar", 1}, {"strawberry", 2}, {"berry_pie_raw", 3}, {"berry_pie_cooked", 4},
                                   {"basket_pies", 15}})});
    {
        // The package needed is "bushes_classic", but its items carry the "bushes:" prefix, so the
        // prefix can't be used to derive the package.
        FoodGroup b{{"bushes_classic"}, false, {}};
        // Each berry yields four rows, except "mixed_berry", which yields three, making 23 in all.
        // For "blueberry" they are "bushes:blueberry", "bushes:blueberry_pie_raw",
        // "bushes:blueberry_pie_cooked" and "bushes:basket_blueberry".
        for (const char* berry : {"strawberry", "blackberry", "blueberry", "raspberry", "gooseberry", "mixed_berry"}) {
            // A std::string makes the comparison below look at the text; comparing the raw
            // pointers would not.
            const std::string name = berry;
            // There is no single mixed berry to eat, only its pies and its basket.
            if (name != "mixed_berry") b.rows.push_back({"bushes:" + name, 1});
            b.rows.push_back({"bushes:" + name + "_pie_raw", 2});
            b.rows.push_back({"bushes:" + name + "_pie_cooked", 5});
            b.rows.push_back({"bushes:basket_" + name, 15});
        }
        g.push_back(std::move(b));
    }
    // The two mushrooms give the same hunger; the red one also carries a fourth value.
    g.push_back({{"mushroom"}, false, {{"mushroom:brown", 1}, {"mushroom:red", 1, "", 3}}});
    g.push_back({{"docfarming"}, false,
                 plain("docfarming:", {{"carrot", 3}, {"cucumber", 2}, {"corn", 3}, {"potato", 4},
                                       {"bakedpotato", 5}, {"raspberry", 3}})});
    // Written in full because "farming:pumpkin_bread" has a different prefix from the rest. Its 4
    // gives way to the 9 of the later farming group where both apply.
    g.push_back({{"farming_plus"}, false,
                 {{"farming_plus:carrot_item", 3}, {"farming_plus:banana", 2}, {"farming_plus:orange_item", 2},
                  {"farming:pumpkin_bread", 4}, {"farming_plus:strawberry_item", 2}, {"farming_plus:tomato_item", 2},
                  {"farming_plus:potato_item", 4}, {"farming_plus:rhubarb_item", 2}}});
    g.push_back({{"mtfoods"}, false,
                 plain("mtfoods:", {{"dandelion_milk", 1}, {"sugar", 1}, {"short_bread", 4}, {"cream", 1},
                                    {"chocolate", 2}, {"cupcake", 2}, {"strawberry_shortcake", 2}, {"cake", 3},
                                    {"chocolate_cake", 3}, {"carrot_cake", 3}, {"pie_crust", 3}, {"apple_pie", 3},
                                    {"rhubarb_pie", 2}, {"banana_pie", 3}, {"pumpkin_pie", 3}, {"cookies", 2},
                                    {"mlt_burger", 5}, {"potato_slices", 2}, {"potato_chips", 3}, {"casserole", 3},
                                    {"glass_flute", 2}, {"orange_juice", 2}, {"apple_juice", 2},
                                    {"apple_cider", 2}, {"cider_rack", 2}})});
    g.push_back({{"fruit"}, false, plain("fruit:", {{"apple", 2}, {"pear", 2}, {"bananna", 3}, {"orange", 2}})});
    g.push_back({{"mush45"}, false, {{"mush45:meal", 4}}});
    g.push_back({{"seaplants"}, false,
                 plain("seaplants:", {{"kelpgreen", 1}, {"kelpbrown", 1}, {"seagrassgreen", 1}, {"seagrassred", 1},
                                      {"seasaladmix", 6}, {"kelpgreensalad", 1}, {"kelpbrownsalad", 1},
                                      {"seagrassgreensalad", 1}})});
    g.push_back({{"mobfcooking"}, false,
                 plain("mobfcooking:", {{"cooked_pork", 6}, {"cooked_ostrich", 6}, {"cooked_beef", 6},
                                        {"cooked_chicken", 6}, {"cooked_lamb", 6}, {"cooked_venison", 6},
                                        {"cooked_fish", 6}})});
    // Spelled out because plain cannot express the fourth value of the rotten flesh.
    g.push_back({{"creatures"}, false,
                 {{"creatures:meat", 6}, {"creatures:flesh", 3}, {"creatures:rotten_flesh", 3, "", 3}}});
    {
        // Named once because four soup and stew rows refer to it as their second item.
        const std::string bowl = "ethereal:bowl";
        // Hunger may be 0, as for the bamboo sprout, which has only its fourth value to offer.
        // Where a row needs the fifth value alone, std::nullopt holds the fourth place: the golden
        // apple has hunger 4 and a fifth value of 10.
        g.push_back({{"ethereal"}, false,
                     {{"ethereal:strawberry", 1},
                      {"ethereal:banana", 4},
                      {"ethereal:pine_nuts", 1},
                      {"ethereal:bamboo_sprout", 0, "", 3},
                      {"ethereal:fern_tubers", 1},
                      {"ethereal:banana_bread", 7},
                      {"ethereal:mushroom_plant", 2},
                      {"ethereal:coconut_slice", 2},
                      {"ethereal:golden_apple", 4, "", std::nullopt, 10},
                      {"ethereal:wild_onion_plant", 2},
                      {"ethereal:mushroom_soup", 4, bowl},
                      {"ethereal:mushroom_soup_cooked", 6, bowl},
                      {"ethereal:hearty_stew", 6, bowl, 3},
                      {"ethereal:hearty_stew_cooked", 10, bowl}}});
        // Kept apart because its second item belongs to the "bucket" package, so the row needs
        // both packages. The smoothie with its glass and the milk bucket further down follow the
        // same pattern.
        g.push_back({{"ethereal", "bucket"}, false, {{"ethereal:bucket_cactus", 2, "bucket:bucket_empty"}}});
        g.push_back({{"ethereal"}, false,
                     {{"ethereal:fish_raw", 2},
                      {"ethereal:fish_cooked", 5},
                      {"ethereal:seaweed", 1},
                      {"ethereal:yellowleaves", 1, "", std::nullopt, 1},
                      {"ethereal:sashimi", 4}}});
    }
    {
        const std::string cup = "farming:drinking_cup";
        // First of the groups with the flag set. It repeats items given earlier with other values,
        // the bread and the pumpkin bread, so it has to stay after those groups.
        g.push_back({{"farming"}, true,
                     {{"farming:bread", 6},
                      {"farming:potato", 1},
                      {"farming:baked_potato", 6},
                      {"farming:cucumber", 4},
                      {"farming:tomato", 4},
                      {"farming:carrot", 3},
                      {"farming:carrot_gold", 6, "", std::nullopt, 8},
                      {"farming:corn", 3},
                      {"farming:corn_cob", 5},
                      {"farming:melon_slice", 2},
                      {"farming:pumpkin_slice", 1},
                      {"farming:pumpkin_bread", 9},
                      {"farming:coffee_cup", 2, cup},
                      {"farming:coffee_cup_hot", 3, cup, std::nullopt, 2},
                      {"farming:cookie", 2},
                      {"farming:chocolate_dark", 3},
                      {"farming:donut", 4},
                      {"farming:donut_chocolate", 6},
                      {"farming:donut_apple", 6},
                      {"farming:raspberries", 1}}});
        g.push_back({{"farming", "vessels"}, true,
                     {{"farming:smoothie_raspberry", 2, "vessels:drinking_glass"}}});
        // Shares its condition and flag with the large farming group above; neither item is
        // repeated from it.
        g.push_back({{"farming"}, true, {{"farming:rhubarb", 1}, {"farming:rhubarb_pie", 6}}});
    }
    g.push_back({{"kpgmobs"}, false,
                 plain("kpgmobs:", {{"uley", 3}, {"meat", 6}, {"rat_cooked", 5}, {"med_cooked", 4}})});
    g.push_back({{"kpgmobs", "bucket"}, false, {{"kpgmobs:bucket_milk", 4, "bucket:bucket_empty"}}});
    g.push_back({{"jkfarming"}, false,
                 plain("jkfarming:", {{"carrot", 3}, {"corn", 3}, {"melon_part", 2}, {"cake", 3}})});
    g.push_back({{"jkanimals"}, false, {{"jkanimals:meat", 6}}});
    g.push_back({{"jkwine"}, false, {{"jkwine:grapes", 2}, {"jkwine:winebottle", 1}}});
    return g;
}

}  // namespace

// The list is built at the first call and lives until the program ends, so callers may keep the
// reference. It is const, and every caller sees the same groups.
const std::vector<FoodGroup>& hunger_foods() {
    static const std::vector<FoodGroup> groups = build();
    return groups;
}

// Gives each package named by any group once, in order of first mention: "farming", "mobs",
// "moretrees" and so on. "default" is not among them, since the apple's group names no package.
std::vector<std::string> hunger_food_packages() {
    std::vector<std::string> out;
    // Used only to spot repeats, such as "farming" in the later groups. Returning the set itself
    // would give alphabetical order instead.
    std::set<std::string> seen;
    for (const FoodGroup& g : hunger_foods())
        for (const std::string& p : g.needs)
            if (seen.insert(p).second) out.push_back(p);
    return out;
}

}  // namespace tolvane

// The two gauge kinds and the hooks that make them. A gauge keeps its link to
// its owner in memory only, so one the host brings back (its block reloaded,
// the server restarted) has none and removes itself at its first step.
#include "games/tolvane_game/mods/gauges/gauges.h"

#include <charconv>

#include "builtin/game/core.h"

namespace tolvane {

namespace {

// Every step sets the picture; the properties are written only when it
// differs, which is the same to anyone looking and spares a copy per step.
void show(Object& bar, const std::string& texture) {
    const ObjectProperties& now = bar.get_properties();
    if (now.textures.size() == 1 && now.textures[0] == texture) return;
    ObjectProperties p = now;
    p.textures = {texture};
    bar.set_properties(p);
}

ObjectProperties bar_properties(Pos visual_size) {
    ObjectProperties p;
    p.physical = false;
    p.collisionbox = Box{0, 0, 0, 0, 0, 0};
    p.visual = "sprite";
    p.textures = {"20.png"};
    p.visual_size = visual_size;
    return p;
}

// The classic offset (0, 9, 0) is in tenths of a node; the engine's
// attachment offsets are in nodes.
constexpr Pos kHpBarOffset{0, 0.9, 0};

}  // namespace

std::string furnace_gauge_texture(const std::string& perc) {
    int n = -1;
    auto [end, ec] = std::from_chars(perc.data(), perc.data() + perc.size(), n);
    if (ec != std::errc() || end != perc.data() + perc.size() || n < 0 || n > 20) n = 0;
    return std::to_string(n) + ".png";
}

void HpBarEntity::on_step(double) {
    if (!wielder || !core) {
        object->remove();
        return;
    }
    // The player left: nobody has the name, or another joined under it.
    const ObjectRef player = core->host().get_player_by_name(wielder_name);
    if (!player || player != wielder) {
        object->remove();
        return;
    }
    show(*object, std::to_string(player->get_hp()) + ".png");
}

void FurnaceBarEntity::on_step(double) {
    if (!wielder || !core) {
        object->remove();
        return;
    }
    Host& host = core->host();
    if (host.get_node(*wielder).name == "air") {
        object->remove();
        return;
    }
    const NodeMeta* meta = host.get_meta(*wielder);
    show(*object, furnace_gauge_texture(meta ? meta->get_string("perc") : std::string()));
}

void add_hp_gauge(Core& core, const ObjectRef& player) {
    if (!player || !player->is_valid()) return;
    const ObjectRef bar = core.host().add_entity(player->get_pos(), HpBarEntity::kind);
    if (!bar) return;
    bar->set_attach(player, "", kHpBarOffset, Pos{0, 0, 0});
    if (auto* e = dynamic_cast<HpBarEntity*>(bar->get_entity())) {
        e->wielder = player;
        e->wielder_name = player->get_player_name();
    }
}

void add_furnace_gauge(Core& core, Pos pos, const Node& newnode) {
    if (newnode.name != "default:furnace" && newnode.name != "default:furnace_active") return;
    const NodePos at = NodePos::from(pos);
    const ObjectRef bar = core.host().add_entity(Pos{pos.x, pos.y + 1, pos.z}, FurnaceBarEntity::kind);
    if (!bar) return;
    if (auto* e = dynamic_cast<FurnaceBarEntity*>(bar->get_entity())) e->wielder = at;
}

namespace {

void load_gauges(Core& core) {
    EntityDef hp;
    hp.initial_properties = bar_properties(Pos{1, 1.0 / 16, 5});
    hp.create = [&core] {
        auto e = std::make_unique<HpBarEntity>();
        e->core = &core;
        return e;
    };
    core.register_entity(HpBarEntity::kind, std::move(hp));
    EntityDef furnace;
    furnace.initial_properties = bar_properties(Pos{14.0 / 16, 1.0 / 20, 5});
    furnace.create = [&core] {
        auto e = std::make_unique<FurnaceBarEntity>();
        e->core = &core;
        return e;
    };
    core.register_entity(FurnaceBarEntity::kind, std::move(furnace));

    core.register_on_joinplayer([&core](const ObjectRef& player) { add_hp_gauge(core, player); });
    core.register_on_placenode([&core](Pos p, const Node& newnode, const ObjectRef&, const Node&, ItemStack&,
                                       const PointedThing&) { add_furnace_gauge(core, p, newnode); });
}

}  // namespace

PackageInfo gauges_package() {
    return {.name = "gauges", .depends = {"default"}, .load = load_gauges};
}

}  // namespace tolvane

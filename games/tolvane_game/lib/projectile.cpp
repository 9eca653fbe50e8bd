#include "games/tolvane_game/lib/projectile.h"

#include <algorithm>
#include <cmath>

namespace tolvane::projectile {

void launch(const ObjectRef& projectile, const ObjectRef& shooter) {
    const Pos d = shooter->get_look_dir();
    projectile->set_velocity(d * 19.0);
    projectile->set_acceleration(Pos{-3 * d.x, -10, -3 * d.z});
    projectile->set_yaw(shooter->get_look_yaw() + M_PI);
}

Shot shoot(Core& core, const ObjectRef& shooter, const std::vector<Ammunition>& list, const std::string& sound) {
    Inventory* inv = shooter ? shooter->get_inventory() : nullptr;
    if (!inv) return {};
    const ItemStack slot = inv->get_stack("main", shooter->get_wield_index() + 1);
    for (const Ammunition& a : list) {
        if (slot.name != a.item) continue;
        Host& host = core.host();
        if (!host.setting_get_bool("creative_mode")) inv->remove_item("main", ItemStack(a.item, 1));
        const Pos at = shooter->get_pos();
        Shot shot{true, host.add_entity(Pos{at.x, at.y + 1.5, at.z}, a.entity)};
        if (shot.entity && !shot.entity->is_valid()) shot.entity = nullptr;
        if (shot.entity) launch(shot.entity, shooter);
        SoundParams where;
        where.pos = at;
        host.sound_play({sound, 1.0}, where);
        return shot;
    }
    return {};
}

Projectile::Projectile(Core& core, const ToolCapabilities& caps, std::vector<std::string> passed_over)
    : core_(core), air_(core.host().content_id("air")), caps_(caps), passed_over_(std::move(passed_over)) {}

void Projectile::on_step(double dtime) {
    timer += dtime;
    const Pos p = object->get_pos();
    Host& host = core_.host();
    if (timer > 0.2) {
        // Whether it passes over its own kind, asked once (its name is set
        // after it was made): then the check of itself, the one object always
        // in reach, is a pointer test.
        if (!passes_itself_) passes_itself_ = passed_over(name);
        Object* const self = object.get();
        const bool skip_self = *passes_itself_;
        host.for_each_object_inside_radius(p, 2, [&](Object& obj) {
            if (&obj == self && skip_self) return true;
            bool target = obj.is_player();
            if (!target) {
                const Entity* e = obj.get_entity();
                target = e && !passed_over(e->name);
            }
            if (target) {
                obj.punch(object, 1.0, caps_, std::nullopt);
                object->remove();
            }
            return true;   // every target in reach is struck
        });
        if (!object->is_valid()) return;   // it struck something: the node rule does not run
    }
    // Read after the hit test: nothing ran in it unless it struck.
    on_node(p, host.get_node_content(p));
    lastpos = p;
}

std::vector<Box> arrow_model_boxes() {
    const double u = 1.0 / 17;
    std::vector<Box> model = {
        {-6.5, -1.5, -1.5, 6.5, 1.5, 1.5}, {-4.5, -2.5, -2.5, -3.5, 2.5, 2.5}, {-8.5, -0.5, -0.5, -6.5, 0.5, 0.5},
        {6.5, 1.5, 1.5, 7.5, 2.5, 2.5},    {6.5, -2.5, 1.5, 7.5, -1.5, 2.5},  {6.5, 1.5, -2.5, 7.5, 2.5, -1.5},
        {6.5, -2.5, -2.5, 7.5, -1.5, -1.5}, {7.5, 2.5, 2.5, 8.5, 3.5, 3.5},   {7.5, -3.5, 2.5, 8.5, -2.5, 3.5},
        {7.5, 2.5, -3.5, 8.5, 3.5, -2.5},  {7.5, -3.5, -3.5, 8.5, -2.5, -2.5},
    };
    for (Box& b : model)
        for (double& v : b) v *= u;
    return model;
}

}  // namespace tolvane::projectile

/*
 * Runs one server from start-up to shutdown and handles the players' joining, leaving and chat.
 * The constructor wires the game, items, map and objects together, start() reads the settings and
 * world files and loads the packages, step() then moves the world on, and shutdown() undoes it in
 * order. Step and connect_player act only between a successful start() and shutdown(), which
 * started_ and stopped_ record. Most calls into the game go through guarded(), so a throwing hook
 * is logged and the caller carries on. A player exists twice, as an object in the object manager
 * and as a session in sessions_, and the join and leave paths keep the two in step.
 */
#include "engine/engine.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine_content.h"
#include "engine/engine_storage.h"
#include "engine/packages.h"

namespace engine {

using tolvane::Error;
using tolvane::LogLevel;
using tolvane::Result;


// Two kinds of failure leave here differently: a missing make_game throws, while a bad settings
// path, world directory or log file is kept in start_fault_ and returned by start(). The random
// generator takes the fixed seed when one is given, so that runs can repeat, and otherwise one
// from the system's random device.
Engine::Engine(EngineOptions options)
    : options_(std::move(options)),
      map_(items_),
      crafts_(&items_),
      object_env_(*this),
      random_(options_.random_seed ? *options_.random_seed : std::random_device{}()) {
    if (options_.game_dir.empty()) {
        std::error_code ec;
        options_.game_dir = "games/tolvane_game";
#ifdef TOLVANE_SOURCE_GAME_DIR
        // The error code overload reports a missing path as false instead of throwing, so the
        // fallback is taken quietly.
        if (!std::filesystem::is_directory(options_.game_dir, ec)) options_.game_dir = TOLVANE_SOURCE_GAME_DIR;
#endif
    }
    log_.set_stderr(options_.log_to_stderr);
    log_.set_capture(options_.capture_log);
    objects_ = std::make_unique<engine::objects::ObjectManager>(object_env_);
    // The embedding program always names its game; without one there is nothing to run.
    if (!options_.make_game) throw std::invalid_argument("engine::Engine: EngineOptions::make_game is not set");
    // The factory receives this engine half built: the log and the object manager are ready, but
    // game_, content_ and storage_ are still null, so a game must not reach for services behind
    // those while it is being made.
    game_ = options_.make_game(*this, items_);
    items_.set_definitions(&game_->item_definitions());
    // Recipes match names against the game's definitions straight away, not
    // through the registry's forwarding (one call less per ingredient).
    crafts_.set_defs(&game_->item_definitions());
    object_env_.set_game(game_.get());
    objects_->set_call_timer(game_->call_timer_slot());   // entity callbacks, for the profiler
    connect_objects_to_map();
    content_ = std::make_unique<ContentServices>(*this);
    storage_ = std::make_unique<EngineStorage>();

    engine::objects::ObjectHooks hooks;
    hooks.on_player_die = [this](const tolvane::ObjectRef& player) {
        count_stat(player->get_player_name(), "die");
        guarded("a die hook", [&] { game_->player_die(player); });
    };
    // The answer starts as false and changes only when the game's call returns, so a hook that
    // throws counts as not having handled the punch. The capabilities go in by address and are
    // borrowed for the length of the call.
    hooks.on_punch_player = [this](const tolvane::ObjectRef& player, const tolvane::ObjectRef& hitter,
                                   double time_from_last_punch, const tolvane::ToolCapabilities& caps,
                                   tolvane::Pos dir, int damage) {
        bool handled = false;
        guarded("a punch hook", [&] {
            handled = game_->player_punched(player, {hitter, time_from_last_punch, &caps, dir, damage});
        });
        return handled;
    };
    objects_->set_hooks(std::move(hooks));

    map_.set_block_source([this](BlockPos bp) { return produce_block(bp); });
    print_sink_ = [](const std::string& line) {
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    };

    std::error_code ec;
    // A settings file the operator named and mistyped stops start-up before
    // a directory of a world (perhaps mistyped too) is made for nothing.
    if (options_.config_file && !std::filesystem::exists(*options_.config_file, ec)) {
        start_fault_ = Error("the settings file " + options_.config_file->string() + " does not exist");
        return;
    }
    // A directory that already exists is no error here; ec is set only when the path cannot be
    // made or is something other than a directory.
    std::filesystem::create_directories(options_.world_dir, ec);
    if (ec) {
        start_fault_ = Error("cannot create world directory " + options_.world_dir.string() + ": " + ec.message());
        return;
    }
    Result<void> s = log_.open_file(options_.world_dir / "debug.txt");
    if (!s.ok()) start_fault_ = s;
}

// An engine whose start() failed part way never set started_, so it skips the shutdown sequence
// and its members are simply destroyed.
Engine::~Engine() {
    if (started_ && !stopped_) shutdown();
}

// Runs f at once on the caller's stack, which is why callers may capture locals by reference.
// After a fault those locals hold whatever they held when it was thrown, so a caller that wants an
// answer must give it a sensible starting value first.
void Engine::guarded(std::string_view what, const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        log(LogLevel::error, "error in " + std::string(what) + ": " + e.what());
    } catch (...) {
        log(LogLevel::error, "error in " + std::string(what));
    }
}

// Compares revision numbers, so an unchanged store costs one comparison and no lookup by name. A
// new field must be read inside this block, or it would keep its first value.
const Engine::StepSettings& Engine::step_settings() {
    if (step_settings_.revision != settings_.revision()) {
        step_settings_.revision = settings_.revision();
        step_settings_.liquid_update = settings_.get_number("liquid_update");
        step_settings_.liquid_loop_max = settings_.get_number("liquid_loop_max");
        step_settings_.time_speed = settings_.get_number("time_speed");
        step_settings_.enable_damage = settings_.get_bool("enable_damage");
    }
    return step_settings_;
}

// Layers the settings from weakest to strongest: the file, then the overrides from the options,
// then the console's administrator name. The first fault ends it.
Result<void> Engine::load_settings() {
    // A file the operator named must be there; the world's own may be missing.
    const auto file = options_.config_file ? *options_.config_file : options_.world_dir / "tolvane.conf";
    Result<void> s = settings_.load(file, options_.config_file.has_value());
    if (!s.ok()) return s;
    for (const std::string& w : settings_.warnings()) log(LogLevel::warning, w);
    for (const auto& [k, v] : options_.settings) {
        if (Result<void> set = settings_.set_override(k, v); !set) return set;
    }
    // Runs after the overrides, so a "name" given in the options counts as present. With no "name"
    // and console_name = "olga" the administrator is "olga"; with neither it is "admin".
    if (options_.console && !settings_.get("name")) {
        if (Result<void> set = settings_.set_override("name", settings_.get("console_name").value_or("admin")); !set)
            return set;
    }
    // Settings that depend on each other are judged only now, when all the layers are in, since a
    // later layer could make or mend a bad combination.
    if (Result<void> together = settings_.check_together(); !together) return together;
    // The table of settings has checked the level's name.
    log_.set_max_level(parse_log_level(settings_.get("debug_log_level").value_or("action")).value_or(LogLevel::action));
    return {};
}

// A list in the options is taken as it is and world.conf is not touched. Otherwise the world's
// file decides, and a world made for another game is refused; a file that names no game is
// accepted.
Result<void> Engine::choose_packages(std::vector<std::string>& enabled) {
    if (options_.enabled_packages) {
        enabled = *options_.enabled_packages;
        return {};
    }
    WorldConf conf;
    Result<void> s =
        load_or_create_world_conf(options_.world_dir / "world.conf", options_.game, options_.packages, conf);
    if (!s.ok()) return s;
    if (!conf.game.empty() && conf.game != options_.game)
        return Error("world.conf: the world plays \"" + conf.game + "\", this server runs \"" + options_.game + "\"");
    for (const auto& [name, on] : conf.load_package) {
        if (!get_package(name))
            log(LogLevel::warning, "world.conf " + std::string(on ? "enables" : "disables") + " \"" + name +
                                       "\" (load_package_" + name + " = " + (on ? "true" : "false") +
                                       "), which the game does not have: a misspelt package name?");
    }
    // A package the file does not mention is enabled, so one newly added to the game loads in an
    // old world. With packages a, b and c and only b set to false, the result is a and c.
    for (const auto& p : options_.packages) {
        auto it = conf.load_package.find(p.name);
        if (it == conf.load_package.end() || it->second) enabled.push_back(p.name);
    }
    return {};
}

Result<void> Engine::load_packages(const std::vector<std::string>& enabled) {
    std::vector<const tolvane::PackageInfo*> order;
    Result<void> s = order_packages(options_.packages, enabled, order);
    if (!s.ok()) return s;
    // current_package_ is what get_current_modname() answers, so it is set just for the length of
    // one package's load and cleared before the result is looked at. The package enters
    // load_order_ before it loads, so it already counts as loaded while its own code runs.
    for (const tolvane::PackageInfo* p : order) {
        current_package_ = p->name;
        load_order_.push_back(p);
        const Result<void> loaded = game_->load_package(*p);
        current_package_.clear();
        if (!loaded) return loaded;
    }
    return {};
}

// The order matters: settings come first because the later parts read them, and packages load
// between the game's start() and finish_loading(). started_ is set last, so every early return
// leaves an engine that neither steps nor accepts players.
Result<void> Engine::start() {
    if (started_) return Error("the engine is already started");
    if (!start_fault_.ok()) return start_fault_;
    Result<void> s = load_settings();
    if (!s.ok()) return s;

    password_cost_ = password_cost_from(settings_.get("password_hash_opslimit"), settings_.get("password_hash_memlimit"));
    // Unlike the other files read here, a ban list that cannot be loaded gives a warning and
    // start-up goes on.
    s = bans_.load(options_.world_dir / "ipban.txt");
    if (!s.ok()) log(LogLevel::warning, s.error().message);

    s = make_map_generator();
    if (!s.ok()) return s;

    std::vector<std::string> enabled;
    // Chosen before the storage opens, so a world belonging to another game is turned away before
    // its database is touched.
    s = choose_packages(enabled);
    if (!s.ok()) return s;
    s = open_storage();
    if (!s.ok()) return s;

    if (Result<void> started = game_->start(); !started) return started;
    s = load_packages(enabled);
    if (!s.ok()) return s;
    if (Result<void> finished = game_->finish_loading(); !finished) return finished;
    mapgen_content();   // reports records naming unknown nodes or biomes now, once

    started_ = true;
    log(LogLevel::action, "Server started: world " + options_.world_dir.string() + ", " +
                              std::to_string(load_order_.size()) + " packages");
    return {};
}

void Engine::step(double dtime) {
    if (!started_ || stopped_) return;
    const auto began = std::chrono::steady_clock::now();
    // Records the step's wall time in its destructor, so it is written however the step ends. The
    // array is a ring: with 200 places, the 201st step has step_count_ 200 and overwrites place 0.
    struct Timed {
        Engine& e;
        std::chrono::steady_clock::time_point began;
        ~Timed() {
            e.step_seconds_[e.step_count_++ % e.step_seconds_.size()] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        }
    } timed{*this, began};
    // The clocks move before any part runs, so every hook in this step sees the time at its end.
    game_time_ += dtime;
    uptime_ += dtime;
    advance_time_of_day(dtime);
    // Each part has its own guard, so a fault in one costs only the rest of that part and the
    // later ones still run.
    guarded("the world storage", [&] { storage_step(dtime); });
    guarded("the map generator", [&] { emerge_step(); });
    guarded("the liquids", [&] { liquids_step(dtime); });
    guarded("a server-step hook", [&] { game_->step(dtime); });
    guarded("the active block modifiers", [&] { content_->step(dtime); });
    guarded("the object step", [&] { objects_->step(dtime); });
    if (step_settings().enable_damage) {
        guarded("the players' condition", [&] {
            player_condition_.step(dtime, objects_->players(),
                                   [this](NodePos p) { return def_at(p, nullptr); });
        });
    }
}

// Runs once; a second call returns at the first line. Players leave while the game and the storage
// still work, because disconnect_player calls the leave hook and stores the player.
void Engine::shutdown() {
    if (!started_ || stopped_) return;
    stopping_ = true;
    // A copy of the names, since each disconnect takes a player out of the list being walked. The
    // last to join leaves first.
    const std::vector<std::string> names = player_names();
    for (auto it = names.rbegin(); it != names.rend(); ++it) disconnect_player(*it);
    guarded("a shutdown hook", [&] { game_->shutdown(); });
    chunk_workers_.reset();   // chunks still being built are dropped
    close_storage();
    stopped_ = true;
    // Saved after the leave and shutdown hooks, so a setting they changed is written too.
    Result<void> s = settings_.save();
    if (!s.ok()) log(LogLevel::error, "settings were not saved: " + s.error().message);
    log(LogLevel::action, "Server stopped");
}

// An empty name counts as no administrator.
std::optional<std::string> Engine::admin_name() const {
    auto name = settings_.get("name");
    if (!name || name->empty()) return std::nullopt;
    return name;
}

double Engine::step_length() const {
    return settings_.get_number("dedicated_server_step").value_or(0.05);
}

// ------------------------------------------------------------------ players

Engine::JoinResult Engine::connect_player(const std::string& name, const std::string& address, bool console) {
    JoinResult result;
    if (!started_ || stopped_) {
        result.refusal = "The server is not running.";
        return result;
    }
    if (name.empty()) {
        result.refusal = "Empty player name.";
        return result;
    }
    if (sessions_.count(name)) {
        result.refusal = "A player named " + name + " is already connected.";
        return result;
    }
    // Asked before the engine makes an account, object or session, so a refused player leaves none
    // of them behind.
    tolvane::Refusal refusal;
    guarded("a prejoin hook", [&] { refusal = game_->player_prejoin(name, address); });
    if (refusal) {
        result.refusal = *refusal;
        log(LogLevel::action, name + " [" + address + "] was refused: " + result.refusal);
        return result;
    }

    // Set before the account is created, so the join hook is told of a new player even when
    // creating the account fails.
    bool is_new = false;
    guarded("the authentication handler", [&] {
        if (!game_->get_account(name)) {
            is_new = true;
            game_->create_account(name, "");
        }
    });

    auto player = objects_->add_player(name, {0, 0, 0});
    if (!player) {
        result.refusal = "The server could not make a player object.";
        return result;
    }
    restore_player(*player);
    PlayerSession session;
    session.chat = ChatHistory(chat_log_.capacity(), &chat_log_);
    session.console = console;
    session.address = address;
    // joined_ holds iterators into sessions_. Those of a std::map stay valid while other entries
    // come and go, so only the erasing of this very session has to take its entry out.
    joined_.push_back(sessions_.insert_or_assign(name, std::move(session)).first);
    // Comes after the session is in the map and before the join hook, so the hook can find the
    // player by name and send chat to it.
    player->set_session(true);
    log(LogLevel::action, name + " [" + address + "] joins game.");
    count_stat(name, "join");

    guarded("a join hook", [&] { game_->player_join(player, is_new); });
    result.player = player;
    return result;
}

// An unknown name is ignored. The leave hook runs while object and session both exist, the player
// is stored after it so that the hook's changes are kept, and only then do the object and the
// session go.
void Engine::disconnect_player(const std::string& name, bool timed_out) {
    auto it = sessions_.find(name);
    if (it == sessions_.end()) return;
    // Held beyond remove_player, because the session flag is cleared on this same object further
    // down.
    const auto object = objects_->get_player(name);
    tolvane::ObjectRef player = object;
    guarded("a leave hook", [&] { game_->player_leave(player, timed_out); });
    store_player(name);
    objects_->remove_player(name);
    player_condition_.forget(name);
    // Found again: the leave hook ran in between.
    if (auto gone = sessions_.find(name); gone != sessions_.end()) {
        // Must come before the map's erase, which would invalidate the iterator that is searched
        // for here.
        std::erase(joined_, gone);
        sessions_.erase(gone);
        ++sessions_left_;
        if (object) object->set_session(false);
    }
    content_->forget_player(name);
    log(LogLevel::action, name + " leaves game." + (timed_out ? " (timed out)" : ""));
    // The others see who left, as they saw who joined (the game announces
    // joins; nothing in the game announces leaving). Not in a single-player
    // game, and not while the server stops and everyone goes at once.
    if (!options_.singleplayer && !stopping_)
        chat_send_all("*** " + name + " left the game." + (timed_out ? " (timed out)" : ""));
}

// Passes a line through four stages: the game's hook, which may take it as a command; the refusal
// of unknown commands; the "shout" privilege; and the sending to everyone. A lone "/" or a slash
// followed by a space is ordinary chat.
void Engine::handle_chat_message(const std::string& name, const std::string& message) {
    auto it = sessions_.find(name);
    if (it == sessions_.end()) return;
    if (message.empty()) return;
    bool handled = false;
    guarded("a chat hook", [&] { handled = game_->chat_message(name, message); });
    if (handled) return;
    // A command nobody knows is not chat: a mistyped "/setpassword" line holds
    // a password that the other players must not read.
    if (message.size() > 1 && message[0] == '/' && message[1] != ' ') {
        // Cuts the word between the slash and the first space: in "/foo bar" the space is at 4, so
        // 3 characters from position 1 give "foo". Without a space the rest of the line is taken.
        const std::string cmd = message.substr(1, message.find(' ') == std::string::npos ? std::string::npos
                                                                                         : message.find(' ') - 1);
        chat_send_player(name, "Unknown command: /" + cmd + " (see /help)");
        return;
    }
    // The console is the operator at the server itself; everyone else needs "shout".
    if (!it->second.console && !get_player_privs(name).count("shout")) {
        chat_send_player(name, "You don't have permission to shout.");
        return;
    }
    const std::string line = "<" + name + "> " + message;
    log(LogLevel::action, "CHAT: " + line);
    count_stat(name, "chat");   // messages sent to others; commands are not counted
    chat_send_all(line);
}

// The pointer is good until that player's session ends; other players joining or leaving do not
// move it.
const PlayerSession* Engine::session(const std::string& name) const {
    auto it = sessions_.find(name);
    return it == sessions_.end() ? nullptr : &it->second;
}

bool Engine::set_chat_receiver(const std::string& name, ChatReceiver* receiver) {
    auto it = sessions_.find(name);
    if (it == sessions_.end()) return false;
    it->second.receiver = receiver;
    return true;
}

// Does not touch the history: the caller must have pushed the line already, to the player's own or
// to the common log. The receiver shares the one text instead of getting a copy.
void Engine::deliver_chat(std::map<std::string, PlayerSession>::iterator session,
                          const std::shared_ptr<const std::string>& line) {
    if (session->second.receiver) session->second.receiver->receive_chat(line);
    if (chat_sink_) chat_sink_(session->first, *line);
}

void Engine::chat_send_player(const std::string& name, const std::string& message) {
    auto it = sessions_.find(name);
    if (it == sessions_.end()) return;
    auto line = std::make_shared<const std::string>(message);
    it->second.chat.push(line);
    deliver_chat(it, line);
}

void Engine::chat_send_all(const std::string& message) {
    const auto line = std::make_shared<const std::string>(message);   // one text for every player
    // A line for all of a crowd of hundreds, several a step: kept once, in
    // the log every player's history reads, and handed to the players in
    // joining order with no lookup by name.
    chat_log_.push(line);
    // An index stays usable if a receiver or the sink causes joined_ to grow and move in memory.
    for (std::size_t i = 0; i < joined_.size(); ++i) deliver_chat(joined_[i], line);
}

void Engine::show_formspec(const std::string& player, const std::string& formname, const std::string& form) {
    auto it = sessions_.find(player);
    if (it == sessions_.end()) return;
    auto& forms = it->second.forms;
    forms.emplace_back(formname, form);
    // Keeps the last 100 forms: the 101st pushes out the oldest.
    if (forms.size() > 100) forms.erase(forms.begin());
    if (form_sink_) form_sink_(player, formname, form);
}

// A name without an account has no privileges, and neither has one whose lookup throws. The cast
// is needed because log() is not const while this query is.
tolvane::PrivSet Engine::get_player_privs(const std::string& name) const {
    tolvane::PrivSet privs;
    try {
        if (auto account = game_->get_account(name)) privs = account->privileges;
    } catch (const std::exception& e) {
        const_cast<Engine*>(this)->log(LogLevel::error, std::string("error in the authentication handler: ") + e.what());
    }
    return privs;
}

tolvane::ObjectRef Engine::get_player_by_name(const std::string& name) const {
    // The object of a name with an open session (the flag follows sessions_).
    auto player = objects_->get_player(name);
    // An object without an open session is treated as absent, as between add_player and
    // set_session(true) in connect_player.
    return player && player->has_session() ? player : nullptr;
}

std::vector<tolvane::ObjectRef> Engine::get_players() const {
    return objects_->players();
}

std::vector<std::string> Engine::player_names() const {
    std::vector<std::string> out;
    for (const auto& player : objects_->players()) out.push_back(player->get_player_name());
    return out;
}

// Until the ring is full only the places written so far count: 3 after three steps, 200 after five
// hundred. Their order does not matter for a maximum.
double Engine::max_step_seconds() const {
    const std::size_t n = std::min(step_count_, step_seconds_.size());
    double longest = 0;
    for (std::size_t i = 0; i < n; ++i) longest = std::max(longest, step_seconds_[i]);
    return longest;
}

bool Engine::is_player_connected(const std::string& name) const {
    // A player's object tells (the common case, asked for every player in
    // turn); without one, the sessions do: a leaving player's session
    // outlives its object for a moment.
    if (auto player = objects_->get_player(name); player && player->has_session()) return true;
    return sessions_.count(name) != 0;
}

// Only leaves a note, so a hook may call it in the middle of a step. The program that drives the
// steps has to look at shutdown_requested() and call shutdown() itself; a later request replaces
// the message.
void Engine::request_shutdown(const std::string& message) {
    shutdown_requested_ = true;
    shutdown_message_ = message;
}

}  // namespace engine

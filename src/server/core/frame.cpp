// The run loop and the server frame.
#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "logging/log.h"
#include "server/core/control.h"
#include "server/core/server.h"
#include "server/core/words.h"

namespace server {
namespace {

using std::chrono::nanoseconds;

constexpr std::string_view kTarget = "server::server";
// The 64th event of an entity is still notified; the loop stops right after it.
constexpr std::size_t kMaxAnimEventsPerFrame = 64;

double ms_between(nanoseconds from, nanoseconds to) { return std::chrono::duration<double, std::milli>(to - from).count(); }

// Keeps the client's last command time from running more than a second behind the level.
void clamp_command_time(GameClient& client, const UserCmd& command, std::int32_t level_time) {
  // Widened to 64 bits so that the subtraction cannot overflow for a very low level time.
  const std::int64_t floor = static_cast<std::int64_t>(level_time) - 1000;
  const std::int64_t t = std::max<std::int64_t>(command.time, floor);
  // The stored time moves back only to a value at or past the level time. At level 5000 with 4800
  // stored, a command at 3000 is raised to 4000 and ignored; with 3500 stored, 4000 is taken. With
  // 7000 stored, a command at 6000 does replace it.
  if (!(t < client.last_command_time && t < level_time)) client.last_command_time = static_cast<std::int32_t>(t);
}

void run_command(Server& server, std::uint16_t number, const UserCmd& command) {
  GameClient& client = server.level.clients[number];
  // Kept for run_human, which falls back on it in a later frame when no new command has arrived.
  client.held_command = command;
  clamp_command_time(client, command, server.level.level_time);
  server.game->client_think(server, number, command);
  server.game->run_pending_calls(server);
}

void run_bot(Server& server, std::uint16_t number, bool bots_attack, FrameTiming& timing) {
  const std::int32_t level_time = server.level.level_time;
  // The bot is taken out of its slot so that the think can change the server freely while holding
  // a reference to it. The caller has checked that there is one.
  auto bot = std::move(server.level.clients[number].bot);
  const nanoseconds before_think = server.clock->now();
  UserCmd command = server.game->bot_think(server, *bot, number, level_time);
  const nanoseconds after_think = server.clock->now();
  timing.bot_ms += ms_between(before_think, after_think);
  // Bit 0 is the attack button, as in BotInput::kAttack; the other buttons pass through.
  if (!bots_attack) command.buttons &= ~1u;
  // A state the think left in the client gives way to the one taken out.
  server.level.clients[number].bot = std::move(bot);
  // The client is looked up by number again, since the think had the whole server to change and an
  // older reference might not hold.
  clamp_command_time(server.level.clients[number], command, level_time);
  server.game->client_think(server, number, command);
  server.game->run_pending_calls(server);
  timing.think_ms += ms_between(after_think, server.clock->now());
}

void run_human(Server& server, std::uint16_t number, bool synchronous) {
  const std::int32_t level_time = server.level.level_time;
  // A view into the shared scratch buffer, which must hold at least kMaxUsercmdsPerFrame commands.
  // It is cut to the number actually taken, so stale entries from another client are not run.
  std::span<UserCmd> received(server.scratch.usercmds.data(), kMaxUsercmdsPerFrame);
  const std::size_t count = server.network->has_network() ? server.network->take_usercmds(number, received) : 0;
  received = received.first(count);
  GameClient& client = server.level.clients[number];
  if (count > 0) client.last_command_arrival = level_time;
  // Copied before any command runs, because run_command overwrites held_command.
  const UserCmd base = client.held_command.value_or(client.command);
  const std::int32_t previous_time = client.last_command_time;

  std::optional<UserCmd> last_run;
  if (synchronous) {
    // Synchronous clients think exactly once a frame, at the level time. Of three received
    // commands only the newest runs; with none, the base command is repeated.
    UserCmd command = count > 0 ? received.back() : base;
    command.time = level_time;
    run_command(server, number, command);
    last_run = command;
  } else {
    // Here every received command runs in arrival order with its own time. If none arrived the
    // client does not think this frame, and the record says has_run is false.
    for (const UserCmd& command : received) {
      run_command(server, number, command);
      last_run = command;
    }
  }

  // Fetched anew instead of through `client`, as the commands have run game code in between.
  // previous_time and executed_time bracket what this frame's commands did to the client's clock.
  FrameCommandRecord& record = server.level.clients[number].frame_record;
  record.received = count;
  record.base = base;
  record.level_time = level_time;
  record.previous_time = previous_time;
  record.executed_time = server.level.clients[number].last_command_time;
  record.has_received = count > 0;
  record.last_received = count > 0 ? received.back() : UserCmd{};
  record.has_run = last_run.has_value();
  record.last_run = last_run.value_or(UserCmd{});
  record.synchronous = synchronous;
}

void run_world_phase(Server& server, std::size_t client_slots) {
  LevelState& level = server.level;
  GameSeam& game = *server.game;
  // client_slots was counted before the thinks, so clients added since are left out; the second
  // test covers a list that has shrunk.
  for (std::size_t n = 0; n < client_slots && n < level.clients.size(); ++n) {
    const GameClient& client = level.clients[n];
    if (client.connection_state == GameClient::kFree || client.noclip) continue;
    if (n >= level.entities.size() || !level.entities[n].in_use()) continue;
    game.run_touch_triggers(server, static_cast<std::uint16_t>(n));
  }
  game.run_pending_calls(server);

  std::vector<TouchPair>& pairs = server.scratch.touch_pairs;
  pairs.clear();
  // Swapping empties the level's list and keeps both buffers' storage. Touches recorded on the
  // level during the dispatch below therefore cannot disturb the list being worked through.
  pairs.swap(level.touch_pairs);
  bool more = false;
  // Script threads run after each round, so handlers of one batch of touches act before the next
  // batch is sent. The body runs once even when there are no pairs.
  do {
    more = game.run_queued_touches(server, pairs);
    game.run_current_threads(server, server.scratch.errors);
  } while (more);
  pairs.clear();

  const double frame_seconds = server.frame_length * 0.001;
  for (std::size_t n = 0; n < level.entities.size(); ++n) {
    if (!level.entities[n].in_use() || !level.entities[n].has_anim_tree) continue;
    const auto number = static_cast<std::uint16_t>(n);
    // Each event uses up part of the frame. With a 50 ms frame, an event that consumes 0.02 s
    // leaves 0.03 s to advance for the next.
    double remaining = frame_seconds;
    std::size_t sent = 0;
    while (auto event = game.advance_anim_tree(server, number, remaining)) {
      remaining -= event->consumed_seconds;
      game.notify_entity(server, number, event->name, event->argument);
      // Threads woken by the event run before the tree advances further, so a script can change
      // the animation in the middle of a frame.
      game.run_current_threads(server, server.scratch.errors);
      // A script that keeps resetting its animations must not hold the frame: the rest waits a frame.
      if (++sent == kMaxAnimEventsPerFrame) {
        static logging::dedup::DedupSite site;
        logging::warn(site, "anim-events", kTarget, "animation events capped for the frame",
                      {{"entity", number}, {"events", sent}});
        break;
      }
    }
  }
  game.run_vm_frame(server, server.scratch.errors);
}

void drop_removed_clients(Server& server) {
  LevelState& level = server.level;
  NetworkSeam& network = *server.network;
  std::vector<std::uint16_t>& inactive = server.scratch.inactivity;
  inactive.clear();
  // Taking the list over also clears it on the level, so an inactivity mark counts for one frame
  // only.
  inactive.swap(level.inactivity_drops);
  for (std::size_t n = 0; n < level.clients.size(); ++n) {
    const auto number = static_cast<std::uint16_t>(n);
    // A slot the game has freed but the network still holds is one whose client the game removed;
    // all others are left alone.
    if (level.clients[n].connection_state != GameClient::kFree || !network.is_occupied(number)) continue;
    const DropReason reason =
        std::ranges::find(inactive, number) != inactive.end() ? DropReason::Inactivity : DropReason::Kicked;
    const DropReasonRow& row = drop_reason_row(reason);
    // Built while the slot is still occupied, since the client's name is read from the network
    // before empty_client clears it.
    const std::string message = fmt::format("{}^7 {}", network.client_name(number), row.name);
    logging::info(kTarget, "client dropped by the game", {{"client", number}, {"reason", row.name}});
    network.send_error(number, row.client_text);
    network.empty_client(number);
    network.print_to_others(number, message);
    // Goes to the console later in this same frame, when server_frame prints the queue.
    level.queued_prints.push_back(fmt::format("{}:{}\n", number, strip_color_codes(message)));
  }
}

void queue_level_flow(Server& server) {
  LevelState& level = server.level;
  // The request is cleared before its command is queued, so it fires once. The command itself runs
  // from the command buffer after the frame, never in the middle of it.
  if (level.rotate_map != 0) {
    level.rotate_map = 0;
    ++server.map_rotation_counter;
    ++level.counters.rounds;
    server.commands.commands.emplace_back("map_rotate");
  }
  // The exchange drops the request even when the name is then refused, so a bad name is not tried
  // again each frame.
  if (auto name = std::exchange(level.pending_map_change, std::nullopt)) {
    // Votes reach this name: it must stay one command with one word.
    if (is_plain_map_name(*name)) {
      server.commands.commands.push_back("map " + *name);
    } else {
      logging::warn(kTarget, "map change dropped: not a plain map name", {{"map", *name}});
    }
  }
  if (level.fast_restart != 0) {
    level.fast_restart = 0;
    server.commands.commands.emplace_back("fast_restart");
  }
}

}  // namespace

// Runs one frame at server.level_time, which the caller must already have advanced by
// frame_length. Without a script VM the thinks and the world phase are skipped, but votes, network
// work, prints and level flow still happen.
FrameTiming server_frame(Server& server) {
  const nanoseconds start = server.clock->now();
  std::optional<logging::Span> span;
  if (logging::enabled(logging::Level::Debug, kTarget)) {
    span.emplace("server_frame", logging::Fields{{"time", server.level_time}});
  }
  FrameTiming timing;
  LevelState& level = server.level;
  GameSeam& game = *server.game;
  NetworkSeam& network = *server.network;
  const bool has_network = network.has_network();
  // Script errors gather here through the whole frame and are reported once near its end.
  server.scratch.errors.clear();

  ++level.frame_number;
  level.level_time = server.level_time;
  level.frame_duration = server.frame_length;
  game.publish_info_cvars(server, false);
  game.age_debug_draw(server);
  for (GameEntity& entity : level.entities) {
    // Reset each frame, so a player's loop sound lasts only if something later in the frame sets
    // it again.
    if (entity.in_use() && entity.kind == EntityKind::Player) entity.loop_sound = 0;
  }
  server.scratch.due_votes.clear();
  game.check_votes(server, server.scratch.due_votes);
  for (const std::string& text : server.scratch.due_votes) server.commands.queue(text);

  if (has_network) {
    // Seconds of archive available to watch. At level time 10000 with the oldest entry at 7000
    // this is 3, so an archive time of 5 becomes 3 and 2 stays. With no archive it is 0, which
    // cuts positive delays to the present.
    float age = 0.0f;
    if (const auto oldest = network.oldest_archived_time()) {
      age = std::max(0.0f, static_cast<float>(static_cast<std::int64_t>(level.level_time) - *oldest) * 0.001f);
    }
    for (GameClient& client : level.clients) {
      if (age < client.archive_time) client.archive_time = age;  // a NaN time stays
      if (age < client.view_delay) client.view_delay = age;
    }
  }

  if (server.vm) {
    const bool synchronous = cvar::get_int(server.cvars, "g_synchronousClients") != 0;
    const bool bots_attack = cvar::get_int(server.cvars, "sv_botsPressAttackBtn") != 0;
    const std::size_t client_slots = level.clients.size();
    // The slot count is fixed before the first think; clients added by a think wait for the next
    // frame.
    for (std::size_t n = 0; n < client_slots && n < level.clients.size(); ++n) {
      if (level.clients[n].connection_state != GameClient::kInGame) continue;
      const auto number = static_cast<std::uint16_t>(n);
      if (level.clients[n].bot) {
        run_bot(server, number, bots_attack, timing);
      } else {
        const nanoseconds before = server.clock->now();
        run_human(server, number, synchronous);
        timing.think_ms += ms_between(before, server.clock->now());
      }
    }

    const nanoseconds world_start = server.clock->now();
    run_world_phase(server, client_slots);
    timing.world_ms = ms_between(world_start, server.clock->now());

    // Entities spawned during the pass wait for the next frame.
    const std::size_t entity_count = level.entities.size();
    for (std::size_t n = 0; n < entity_count; ++n) game.run_entity(server, static_cast<std::uint16_t>(n));
    game.run_pending_calls(server);
    // Unlike the think loop, this covers every slot whatever its state, including those added
    // during the frame.
    for (std::size_t n = 0; n < level.clients.size(); ++n) game.end_client_frame(server, static_cast<std::uint16_t>(n));
    game.record_lag_compensation(server);
    game.finish_disconnects(server);
  }

  const nanoseconds net_start = server.clock->now();
  if (has_network) {
    // Removed clients are emptied first, so the flush and the snapshots that follow see their
    // slots already vacant.
    drop_removed_clients(server);
    network.flush_commands(server);
    network.send_snapshots(server, level.level_time);
    network.deliver_game_messages(server);
  } else {
    network.discard_unsent(server);
  }
  timing.net_ms = ms_between(net_start, server.clock->now());
  game.publish_debug_draw(server);

  for (const std::string& line : level.queued_prints) print(server, line);
  level.queued_prints.clear();
  report_script_fault(server, server.scratch.errors);
  queue_level_flow(server);

  timing.total_ms = ms_between(start, server.clock->now());
  // The entity pass, client frame ends and lag compensation are not in world_ms, so their cost
  // shows up here along with votes and printing.
  timing.rest_ms = timing.total_ms - timing.world_ms - timing.bot_ms - timing.think_ms - timing.net_ms;
  ++server.frames_run;
  return timing;
}

// Without a deadline this returns only when quit is set. The deadline is checked between passes,
// so a batch of frames already begun may overrun it.
void run_until(Server& server, std::optional<nanoseconds> deadline) {
  const platform::Clock& clock = *server.clock;
  // Picks up the frame grid where the previous call left it, so splitting a run into several calls
  // does not shift the frames.
  nanoseconds due = server.next_frame_due.value_or(clock.now());
  ServerControl handler(server);
  for (;;) {
    if (server.quit || (deadline && clock.now() >= *deadline)) break;
    if (server.console_lines) {
      while (auto line = server.console_lines->try_recv()) queue_commands(server, *line);
    }
    if (server.control) {
      // Held outside the server while requests are handled, so a handler may install a new channel
      // without destroying the one being polled. The old one returns only if nothing took its
      // place.
      auto channel = std::move(server.control);
      devctrl::channel::poll_requests(*channel, handler);
      if (!server.control) server.control = std::move(channel);
    }
    run_command_buffer(server);
    server.commands.wait_mark = false;
    // One of the commands just run may have been the one to quit.
    if (server.quit) break;

    // From the current frame length: a map start inside this call, even in this pass, may have changed it.
    const nanoseconds step = std::chrono::milliseconds(std::max(server.frame_length, 1));
    const nanoseconds catch_up = step * kMaxFramesPerPass;
    nanoseconds wake{};
    const nanoseconds now = clock.now();
    if (!server.vm) {
      // Without a map the grid follows the clock, so that a map start does not make up for idle time.
      due = now;
      wake = now + kIdleWait;
    } else if (now < due) {
      wake = due;
    } else {
      int frames = 0;
      // The clock is read again for each frame, so time spent in slow frames counts too. With 50
      // ms steps, due at 1000 and the clock at 1120, frames run for 1000, 1050 and 1100 if the cap
      // allows, leaving due at 1150.
      while (clock.now() >= due && frames < kMaxFramesPerPass) {
        server.level_time += server.frame_length;
        const FrameTiming timing = server_frame(server);
        // The chase view follows the helicopter in real play too, not only under frame stepping.
        follow_helicopter(server);
        if (server.frame_observer) server.frame_observer(timing);
        server.game->clear_loop_allowance(server);
        due += step;
        ++frames;
      }
      const nanoseconds after = clock.now();
      // When still more than a full batch behind, the backlog is dropped and the grid restarts
      // from now, instead of running at the cap pass after pass.
      if (after >= due + catch_up) due = after;
      flush_console_output(server);
      continue;
    }
    if (deadline && *deadline < wake) wake = *deadline;
    const nanoseconds left = std::max(wake - clock.now(), nanoseconds{0});
    // The idle time is spent waiting in the network, bounded by the next frame, the idle wait or
    // the deadline, whichever applies first.
    if (left > nanoseconds{0}) server.network->handle_packet(server, left);
  }
  // An idle server keeps no grid: the first map's frames start from the time it starts.
  server.next_frame_due = server.vm ? std::optional<nanoseconds>(due) : std::nullopt;
  flush_console_output(server);
}

void run_for(Server& server, nanoseconds duration) { run_until(server, server.clock->now() + duration); }

// Steps a fixed number of frames without waiting on the clock or touching next_frame_due.
void run_frames(Server& server, std::uint32_t count) {
  ServerControl handler(server);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (server.control) {
      auto channel = std::move(server.control);
      devctrl::channel::poll_requests(*channel, handler);
      if (!server.control) server.control = std::move(channel);
    }
    server.level_time += server.frame_length;
    const FrameTiming timing = server_frame(server);
    follow_helicopter(server);
    if (server.frame_observer) server.frame_observer(timing);
    // Checked here because these frames also run without a map, while run_until enters its frame
    // loop only with a VM.
    if (server.vm) server.game->clear_loop_allowance(server);
    // Commands run after each frame, so a map change or restart that the frame queued is handled
    // before the next one.
    run_command_buffer(server);
    server.commands.wait_mark = false;
  }
  flush_console_output(server);
}

}  // namespace server

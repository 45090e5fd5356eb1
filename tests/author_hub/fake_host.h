#pragma once
// A fake host for the hub: loads and profile syncs whose results the test delivers, pages that
// record what the hub asked of them, and a clock for the administrator role that the test
// advances.

#include "author_hub/hub/author_hub.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPromise>
#include <QWidget>
#include <memory>
#include <stdexcept>
#include <vector>

namespace evrelle::author_hub::fakes {

// Single-shot timers on a clock that moves only when told.
class FakeClock {
public:
    class Timer : public RoleTimer {
    public:
        explicit Timer(FakeClock& clock) : clock_(clock) { clock_.timers_.push_back(this); }
        ~Timer() override { std::erase(clock_.timers_, this); }
        void start(int milliseconds) override { due_ = clock_.now + milliseconds; }
        void stop() override { due_ = -1; }
        bool active() const override { return due_ >= 0; }
        long long due() const { return due_; }
        void fire() {
            due_ = -1;
            if (timeout) timeout();
        }

    private:
        FakeClock& clock_;
        long long due_ = -1;
    };

    RoleTimerFactory factory() {
        return [this] { return std::make_unique<Timer>(*this); };
    }
    void advance(long long milliseconds) {
        now += milliseconds;
        // A timer that fires may end its hub, and with it other timers.
        for (bool fired = true; fired;) {
            fired = false;
            for (Timer* timer : timers_) {
                if (timer->active() && timer->due() <= now) {
                    timer->fire();
                    fired = true;
                    break;
                }
            }
        }
    }

    long long now = 0;

private:
    std::vector<Timer*> timers_;
};

// A load the test finishes: interim results first, then the final one or a failure.
struct ScriptedLoad {
    ScriptedLoad() {
        promise.start();
        pending.dashboard_updates = std::make_shared<LibraryUpdates>();
        pending.result = promise.future();
    }
    void interim(AuthorLibrary library) { pending.dashboard_updates->push(std::move(library)); }
    void finish(AuthorLibrary library) {
        promise.addResult(std::move(library));
        promise.finish();
    }
    void fail() {
        promise.setException(std::make_exception_ptr(std::runtime_error("worker failed")));
        promise.finish();
    }

    QPromise<AuthorLibrary> promise;
    PendingLoad pending;
};

// What the hub asked of one page.
struct PageLog {
    int refreshes = 0;
    int rebuilds = 0;
    int clears = 0;
    Projects last_projects;
    Json last_account;
};

inline HubPage logged_page(const std::shared_ptr<PageLog>& log) {
    HubPage page{new QWidget};
    page.refresh_content = [log](const Projects& projects, const Json& account) {
        ++log->refreshes;
        log->last_projects = projects;
        log->last_account = account;
    };
    page.rebuild = [log] { ++log->rebuilds; };
    page.clear = [log] { ++log->clears; };
    page.clear_test = [log] { ++log->clears; };
    return page;
}

inline AuthorLibrary library_of(Projects projects, Json account, QString state = QStringLiteral("ready"),
                                QString beta_state = QStringLiteral("ready"), QString message = {}) {
    AuthorLibrary library;
    library.projects = std::move(projects);
    library.account = std::move(account);
    library.state = std::move(state);
    library.beta_state = std::move(beta_state);
    library.message = std::move(message);
    return library;
}

inline void dispose_deferred() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace evrelle::author_hub::fakes

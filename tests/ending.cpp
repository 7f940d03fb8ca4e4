// A program that ends in the way its ENDING variable names, so that the
// table tool's ending can be compared with the program's own.  Built with
// SHORT_TABLE or FLOAT_TABLE, its tc has a shape the tool must refuse; built
// with THREADED, it starts a thread first, as a program with threads does;
// built with OVERSIZED, it is too big to be loaded under a limit of address
// space, and the system kills it as gdb starts it.
#include <sys/ptrace.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(THREADED)
#include <thread>
#endif

#if defined(SHORT_TABLE)
std::int32_t tc[8];
#elif defined(FLOAT_TABLE)
float tc[9];
#else
std::int32_t tc[9];
#endif
#if defined(OVERSIZED)
// Zeros the system maps as it loads the program: 16 GiB, more than a limit
// of address space that gdb works within.
char ballast[16ULL << 30];
#endif

namespace {

const char *
ending()
{
	const char *name = std::getenv("ENDING");
	return name != nullptr ? name : "";
}

bool
is(const char *name)
{
	return std::strcmp(ending(), name) == 0;
}

void
on_usr1(int /*unused*/)
{
}

// Runs before main, as a constructor of the program would.
__attribute__((constructor)) void
before_main()
{
	if (is("before-main")) {
		std::puts("before main");
		std::exit(3);
	}
}

// A child that outlives the program by a moment and then writes a line.
void
start_child(bool own_session)
{
	if (fork() != 0)
		return;
	if (own_session)
		static_cast<void>(setsid());
	static_cast<void>(usleep(300000));
	std::puts("child");
	std::exit(0);
}

// A child that asks to be traced once the program has gone, as one does
// that gdb forked just before it died: it is then traced by whoever adopted
// it, and stops for ever as it starts again, holding what it inherited.
// Its number is written; the program then sleeps.
void
start_adopted_child()
{
	std::array<int, 2> ends{};
	if (pipe(ends.data()) != 0)
		std::exit(1);
	const pid_t program = getpid();
	const pid_t child = fork();
	if (child == 0) {
		static_cast<void>(close(ends[1]));
		char byte = 0;
		// The pipe ends as the program goes; its children are given
		// to their adopter a moment later, and a request to be traced
		// by a parent that is still going is let pass unheard.
		while (read(ends[0], &byte, 1) > 0) {
		}
		while (getppid() == program)
			static_cast<void>(usleep(1000));
		static_cast<void>(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr));
		static_cast<void>(execl("/proc/self/exe", "adopted", nullptr));
		_exit(1);
	}
	static_cast<void>(close(ends[0]));
	std::printf("%ld\n", static_cast<long>(child));
	static_cast<void>(std::fflush(stdout));
	sleep(60);
}

} // namespace

int
main(int argc, char **argv)
{
#if defined(THREADED)
	std::thread([] { std::puts("thread"); }).join();
#endif
	if (is("handled-signal")) {
		static_cast<void>(std::signal(SIGUSR1, on_usr1));
		static_cast<void>(std::raise(SIGUSR1));
		std::puts("handled");
	} else if (is("realtime-signal")) {
		static_cast<void>(std::raise(SIGRTMIN + 1));
	} else if (is("alarm")) {
		static_cast<void>(ualarm(50000, 0));
		pause();
	} else if (is("raise-sigint")) {
		static_cast<void>(std::raise(SIGINT));
	} else if (is("sleep")) {
		std::printf("%ld\n", static_cast<long>(getpid()));
		static_cast<void>(std::fflush(stdout));
		sleep(60);
	} else if (is("environment")) {
		// environ is a C array that ends with a null pointer.
		// NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic)
		for (char **entry = environ; *entry != nullptr; entry++)
			std::puts(*entry);
	} else if (is("arguments")) {
		if (argc > 0)
			std::puts(*argv);
	} else if (is("adopted-child")) {
		start_adopted_child();
	} else if (is("fork") || is("fork-setsid")) {
		start_child(is("fork-setsid"));
		std::puts("parent");
	} else {
		std::puts("status 5");
		return 5;
	}
	return 0;
}

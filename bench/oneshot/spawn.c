// Times one-shot runs of two programs side by side: "PROGRAM A OP B" for each, started with
// posix_spawn and reaped with wait4, alternately (first, second, first, ...) after one
// uncounted start of each, standard output to /dev/null. Prints the median, the lowest and the
// mean of the wall time (CLOCK_MONOTONIC from just before the spawn to the reaping) and of the
// CPU time (user + system from wait4), and the first program's medians over the second's.
//   arif_oneshot_bench RUNS LIMIT FIRST SECOND [A OP B]
// Exits with 1 when the ratio of the wall-time medians is above LIMIT.
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static double seconds(struct timespec t) { return (double)t.tv_sec + (double)t.tv_nsec * 1e-9; }

static int compare(const void *l, const void *r)
{
    const double a = *(const double *)l, b = *(const double *)r;
    return (a > b) - (a < b);
}

// One run: wall and CPU time in microseconds.
static void once(char *const argv[], posix_spawn_file_actions_t *actions, double *wall, double *cpu)
{
    struct timespec start, end;
    pid_t pid;
    clock_gettime(CLOCK_MONOTONIC, &start);
    if (posix_spawn(&pid, argv[0], actions, NULL, argv, environ) != 0) {
        perror(argv[0]);
        exit(2);
    }
    int status;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s did not exit with status 0\n", argv[0]);
        exit(2);
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    *wall = (seconds(end) - seconds(start)) * 1e6;
    *cpu = (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6
        + (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

struct series {
    double *wall, *cpu;
};

static double median(double *values, int n)
{
    qsort(values, (size_t)n, sizeof *values, compare);
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

static double mean(const double *values, int n)
{
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += values[i];
    return sum / n;
}

int main(int argc, char **argv)
{
    if (argc != 5 && argc != 8) {
        fputs("usage: arif_oneshot_bench RUNS LIMIT FIRST SECOND [A OP B]\n", stderr);
        return 2;
    }
    const int runs = atoi(argv[1]);
    const double limit = atof(argv[2]);
    if (runs < 1) {
        fputs("RUNS must be positive\n", stderr);
        return 2;
    }
    char *calculation[3] = {"1", "+", "1"};
    if (argc == 8)
        calculation[0] = argv[5], calculation[1] = argv[6], calculation[2] = argv[7];
    char *commands[2][5];
    for (int p = 0; p < 2; ++p) {
        commands[p][0] = argv[3 + p];
        for (int k = 0; k < 3; ++k)
            commands[p][1 + k] = calculation[k];
        commands[p][4] = NULL;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    struct series results[2];
    for (int p = 0; p < 2; ++p) {
        results[p].wall = calloc((size_t)runs, sizeof(double));
        results[p].cpu = calloc((size_t)runs, sizeof(double));
        double wall, cpu;
        once(commands[p], &actions, &wall, &cpu);  // warm-up: the files into the page cache
    }
    for (int i = 0; i < runs; ++i)
        for (int p = 0; p < 2; ++p)
            once(commands[p], &actions, &results[p].wall[i], &results[p].cpu[i]);

    double medians[2][2];
    printf("%d interleaved runs of each, \"%s %s %s\", microseconds:\n", runs, calculation[0],
           calculation[1], calculation[2]);
    for (int p = 0; p < 2; ++p) {
        const double wallMean = mean(results[p].wall, runs), cpuMean = mean(results[p].cpu, runs);
        medians[p][0] = median(results[p].wall, runs);
        medians[p][1] = median(results[p].cpu, runs);
        printf("  %s\n    wall median %.0f, lowest %.0f, mean %.0f\n"
               "    CPU  median %.0f, lowest %.0f, mean %.0f\n",
               commands[p][0], medians[p][0], results[p].wall[0], wallMean, medians[p][1],
               results[p].cpu[0], cpuMean);
    }
    const double wallRatio = medians[0][0] / medians[1][0];
    printf("first / second: wall %.3f, CPU %.3f (limit %.2f on the wall time)\n", wallRatio,
           medians[1][1] > 0 ? medians[0][1] / medians[1][1] : 0.0, limit);
    return wallRatio <= limit ? 0 : 1;
}

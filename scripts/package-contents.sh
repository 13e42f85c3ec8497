# What the Windows package holds and how its check reads an unpacked copy and the game's log.
# Sourced by package-windows.sh (which packs from the list and checks against it) and its test.

# The files the package holds, one a line: size in bytes, path inside the package's aquasim/
# folder and the file it is copied from, separated by tabs, sorted by path. The program carries its
# runtime (no DLLs); the data tree goes in as it stands but for the image cache the game writes
# into it while it runs.
# Usage: package_manifest ROOT PROGRAM
package_manifest() {
    local root="$1" program="$2"
    printf '%s\tbin/aquasim.exe\t%s\n' "$(stat -L -c %s "$program")" "$program"
    (cd "$root" && find -L repo -path repo/images/cache -prune -o -type f -printf '%s\t%p\n') |
        LC_ALL=C sort -t $'\t' -k 2,2 | ROOT="$root" awk -F '\t' '{ print $1 "\t" $2 "\t" ENVIRON["ROOT"] "/" $2 }'
}

# Compares an unpacked package (the folder that holds aquasim/) with the manifest it was packed
# from: prints one line for each file missing, of another size or not in the manifest, named by
# its path inside aquasim/, and fails when it printed any.
# Usage: package_compare MANIFEST UNPACKED
package_compare() {
    local manifest="$1" tree="$2/aquasim" size path source actual faults=0
    local -A listed=()
    while IFS=$'\t' read -r size path source; do
        listed["$path"]=1
        if [ ! -f "$tree/$path" ]; then
            echo "$path: missing"
            faults=1
        else
            actual="$(stat -c %s "$tree/$path")"
            [ "$actual" = "$size" ] || { echo "$path: $actual bytes where the file packed has $size"; faults=1; }
        fi
    done <"$manifest"
    if [ -d "$tree" ]; then
        while IFS= read -r -d '' path; do
            path="${path#"$tree/"}"
            [ -n "${listed["$path"]:-}" ] || { echo "$path: not among the files packed"; faults=1; }
        done < <(find "$tree" -type f -print0)
    fi
    return $faults
}

# Reads the game's log and prints each failed load ("    ... failed") with the line that names
# its file, the lines between them (the reader's messages) and the failure itself, a blank line
# after each; fails when it printed any. A save file the run did not start with (a new player's
# profile, inventory, tanks or histories) fails to load because it does not exist yet: not a fault.
# Loads on the worker's thread interleave with the main thread's lines, so the failure belongs to
# the nearest load before it that was never unloaded: the game logs "Unloading:" only for a load
# that went through, and unloads everything before it finishes.
# Usage: package_load_failures LOG [SAVE_FILE...]   (save files as the game names them: /saves/...)
package_load_failures() {
    local log="$1"
    shift
    local IFS=$'\n'
    awk -v present="$*" '
        function opening(text) { return text ~ /^(Loading:   |Updating: )/ }
        function named(text) { return substr(text, text ~ /^Updating: / ? 11 : 12) }
        { line[NR] = $0 }
        END {
            count = split(present, files, "\n")
            for (i = 1; i <= count; i++) started[files[i]] = 1
            # Walked backwards: a load is closed by an unload of its name before that name loads again.
            for (i = NR; i >= 1; i--) {
                if (line[i] ~ /^Unloading: /) {
                    unloaded[substr(line[i], 12)] = 1
                } else if (opening(line[i])) {
                    closed[i] = (named(line[i]) in unloaded)
                    delete unloaded[named(line[i])]
                }
            }
            faults = 0
            for (i = 1; i <= NR; i++) {
                if (line[i] != "    ... failed") continue
                load = 0
                for (j = i - 1; j >= 1 && !load; j--)
                    if (opening(line[j]) && !closed[j] && !claimed[j]) load = j
                # A log cut short unloaded nothing: the nearest load is the best guess left.
                for (j = i - 1; j >= 1 && !load; j--)
                    if (opening(line[j]) && !claimed[j]) load = j
                # The lines between are the reader messages, but for other loads and the lines shown with
                # an earlier failure (a load that failed inside this one).
                block = ""
                if (load) {
                    claimed[load] = 1
                    block = line[load] "\n"
                    for (j = load + 1; j < i; j++)
                        if (!opening(line[j]) && line[j] !~ /^Unloading: / && !shown[j]) {
                            block = block line[j] "\n"
                            shown[j] = 1
                        }
                } else if (i > 1 && !shown[i - 1]) {
                    block = line[i - 1] "\n"
                }
                shown[i] = 1
                name = load ? named(line[load]) : ""
                if (name ~ /^\/saves\// && !(name in started)) continue
                printf "%s%s\n\n", block, line[i]
                faults = 1
            }
            exit faults
        }' "$log"
}

.pragma library
// The brand icon drawn for a catalogue entry's icon name, and for a step kind.
function forCatalog(iconName) {
    const known = { inbox: "inbox", wb_sunny: "sun", summarize: "file", event: "calendar",
                    merge_type: "arrow", edit_calendar: "calendar", receipt_long: "file",
                    self_improvement: "sparkle", article: "file", library_books: "layers",
                    call_split: "users", meeting_room: "users" }
    return known[iconName] || "spark"
}
function forStep(kind) {
    const known = { trigger: "play", condition: "flag", action: "bolt", output: "send", branch: "grid" }
    return known[kind] || "spark"
}
function stepColor(kind) {
    const known = { trigger: "#2F9E44", condition: "#F59F00", action: "#6C5CE7", output: "#0CA678", branch: "#FF6B6B" }
    return known[kind] || "#868E96"
}
// The kind's colour at 15 % opacity ("#AARRGGBB").
function stepTint(kind) {
    return "#26" + stepColor(kind).substring(1)
}

.pragma library
// The line icons of the navigation, on a 24-unit grid: one table for the
// whole process, not one per icon.
const paths = {
    "home": "M3 10.5 L12 3 L21 10.5 V20 Q21 21 20 21 H15 V14 H9 V21 H4 Q3 21 3 20 Z",
    "sparkle": "M12 3 L13.8 9.2 L20 11 L13.8 12.8 L12 19 L10.2 12.8 L4 11 L10.2 9.2 Z M19 3 V6 M17.5 4.5 H20.5",
    "users": "M5.5 8 A3.5 3.5 0 1 0 12.5 8 A3.5 3.5 0 1 0 5.5 8 M2.5 20 A6.5 6.5 0 0 1 15.5 20 M16 4.5 A3.5 3.5 0 0 1 16 11.5 M18.5 14 A5 5 0 0 1 21.5 20",
    "clock": "M3 12 A9 9 0 1 0 21 12 A9 9 0 1 0 3 12 M12 7 V12 L15.5 14",
    "grid": "M4 4 H10 V10 H4 Z M14 4 H20 V10 H14 Z M4 14 H10 V20 H4 Z M14 14 H20 V20 H14 Z",
    "template": "M12 3 L21 8 L12 13 L3 8 Z M3 12.5 L12 17.5 L21 12.5 M3 17 L12 22 L21 17",
    "search": "M4 11 A7 7 0 1 0 18 11 A7 7 0 1 0 4 11 M16 16 L21 21",
    "workflow": "M4 4 H10 V10 H4 Z M14 14 H20 V20 H14 Z M7 10 V17 H14",
    "bolt": "M13 2 L4 14 H12 L11 22 L20 10 H12 Z",
    "memory": "M6 3 H18 V21 L12 16.5 L6 21 Z",
    "briefing": "M6 3 H14 L19 8 V21 H6 Z M14 3 V8 H19 M9 13 H16 M9 17 H16",
    "inbox": "M3 13 L6 4 H18 L21 13 V20 H3 Z M3 13 H8 L10 16 H14 L16 13 H21",
    "tasks": "M4 4 H20 V20 H4 Z M8 12 L11 15 L16 9",
    "chart": "M5 20 V11 M11 20 V4 M17 20 V14 M3 20 H21",
    "canvas": "M4 20 L8 19 L19 8 L16 5 L5 16 Z M14 7 L17 10",
    "shield": "M12 3 L20 6 V12 C20 16.5 16.5 19.8 12 21 C7.5 19.8 4 16.5 4 12 V6 Z",
    "settings": "M9 12 A3 3 0 1 0 15 12 A3 3 0 1 0 9 12 M12 2 V5 M12 19 V22 M2 12 H5 M19 12 H22 M4.9 4.9 L7 7 M17 17 L19.1 19.1 M4.9 19.1 L7 17 M17 7 L19.1 4.9",
    "menu": "M4 6 H20 M4 12 H20 M4 18 H20"
};

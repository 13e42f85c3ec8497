// Figures of a tank's water shown to the player, derived from its totals and species.
#pragma once

// 6 doubles, in this order.
struct SimInfo {
    double N;       // total amount, mol
    double TA;      // alkalinity, mol
    double Z;       // net charge, mol of charge
    double Z2;      // sum of amount times charge squared
    double I;       // ionic strength, mol/L scale
    double pH;      // 0 for water without any amount, which has no defined pH
};

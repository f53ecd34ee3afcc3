00003
INSERT INTO menus(Parent, Title, Parameter, Amount, SecondReceipt, Id, Priority) VALUES
('services', 'Talaei', 0, 0, 1, 'gold', 45),
('gold', 'Seke', 33, 1500000, 1, NULL, 45),

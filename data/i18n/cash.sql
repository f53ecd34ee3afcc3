-- Texts of the cash-register link and its channels.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('khata dar bargharari ertebat ba sandogh forushgahi', 'خطا در برقراری ارتباط با صندوق فروشگاهی', 'Cannot connect to the cash register'),
('battery zaeef ast charger ra vasl konid', 'باتری ضعیف است شارژر را وصل کنید', 'Battery low, connect the charger'),
('request code', 'کد درخواست', 'Request code'),
('etelaat vared shode sahih nemibashad', 'اطلاعات وارد شده صحیح نمی‌باشد', 'The data entered are not valid');
